// The input device chosen in the window: "Input device…" on the readout's menu lists the
// devices, the one in use marked; choosing one puts its driver in place at once, measuring
// starts afresh on it, the readout's tooltip and the full window's log name it, and the choice
// is remembered in the configuration folder.

#include <QAction>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "settings/InputChoice.h"
#include "tests/gui/PanelTestSupport.h"
#include "ui/InputDeviceDialog.h"

namespace kolebnik::ui {
namespace {

using testing::FindControl;

class InputDeviceTest : public testing::ConfiguredPanelTest {
  protected:
    // The devices the stand-in program offers: each a simulated card playing its own tone, as
    // the program's ALSA driver would open a card of its own.
    TInputChoice Choice() {
        TInputSwitch devices;
        devices.List = [] {
            return std::vector<settings::TInputDevice>{
                {"default", "Default ALSA Output\nthe sound server"},
                {"hw:CARD=Nine,DEV=0", "Card nine"},
                {"tone:FREQ", "The built-in test tone"}};
        };
        devices.Install = [this](const std::string& Name,
                                 std::string& Error) -> std::optional<std::string> {
            const auto tone = kTones.find(Name);
            if (tone == kTones.end()) {
                Error = "no such device";
                return std::nullopt;
            }
            sim_ = sim::SimDriver::Install();
            sim_->SetInputSignal(0, sim::Signal::Sine(tone->second, 16000));
            installed_.push_back(Name);
            return Name.starts_with("tone:") ? "tone" : Name;
        };
        return {"default", "default", std::move(devices)};
    }

    void OpenWith(const QString& firstArgument) {
        form_ = std::make_unique<TMainWindow>(firstArgument, false, Choice());
        Settle();
    }

    // Opens "Input device…" from the readout's menu, as a user does.
    TInputDeviceDialog* OpenDialog() {
        QMenu* menu = RightClickReadout();
        auto* action = form_->findChild<QAction*>("InputDeviceAction");
        EXPECT_NE(action, nullptr);
        if (action == nullptr || !menu->actions().contains(action)) {
            return nullptr;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        Settle();
        auto* dialog = form_->findChild<TInputDeviceDialog*>("InputDeviceDialog");
        EXPECT_TRUE(dialog != nullptr && dialog->isVisible());
        return dialog;
    }

    // Picks the row that starts with Name and presses the dialog's button.
    void Choose(const QString& Name, double ToneHz = 0) {
        TInputDeviceDialog* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        auto* list = FindControl<QListWidget>(dialog, "InputDeviceList");
        const QList<QListWidgetItem*> rows = list->findItems(Name, Qt::MatchStartsWith);
        ASSERT_EQ(rows.size(), 1) << Name.toStdString();
        list->setCurrentItem(rows.front());
        auto* tone = FindControl<QDoubleSpinBox>(dialog, "InputToneFrequency");
        EXPECT_EQ(tone->isEnabled(), ToneHz > 0);
        if (ToneHz > 0) {
            tone->setValue(ToneHz);
        }
        FindControl<QPushButton>(dialog, "InputDeviceUse")->click();
        Settle();
    }

    QStringList Rows() {
        QStringList rows;
        auto* list = FindControl<QListWidget>(OpenDialog(), "InputDeviceList");
        for (int k = 0; k < list->count(); ++k) {
            rows.append(list->item(k)->text());
        }
        return rows;
    }

    // The counter's first result on the device now in place (a first result also counts the
    // crossing it starts on: it reads a little high).
    double FirstResult() {
        const QString before = Text("ST_Fr");
        for (int block = 0; block < 20 && Text("ST_Fr") == before; ++block) {
            Blocks(1);
        }
        return Text("ST_Fr").toDouble();
    }

    const std::map<std::string, double> kTones{
        {"default", 1000}, {"hw:CARD=Nine,DEV=0", 2000}, {"tone:440", 440}};
    std::vector<std::string> installed_;
};

TEST_F(InputDeviceTest, TheDialogListsTheDevicesWithTheOneInUseMarked) {
    OpenWith("tq");
    EXPECT_EQ(Rows(),
              (QStringList{"default   (in use)\n    Default ALSA Output\n    the sound server",
                           "hw:CARD=Nine,DEV=0\n    Card nine",
                           "tone:FREQ\n    The built-in test tone"}));
    EXPECT_TRUE(installed_.empty()) << "looking changes nothing";
    const QStringList hint = Find<QLabel>("ST_Fr")->toolTip().split('\n');
    EXPECT_EQ(hint.last(), "input: default");
    const QString log = Find<QPlainTextEdit>("Memo1")->toPlainText();
    EXPECT_EQ(log.split(QChar('\n')).first(), "Input device: default") << log.toStdString();
}

// The first result on the new device counts its own sound only: a period that spanned both
// tones would read between them.
TEST_F(InputDeviceTest, ChoosingADeviceRecordsFromItAtOnceAndRemembersIt) {
    struct Case {
        QString row;
        double toneHz;
        std::string name;
        double reading;
    };
    const Case cases[] = {{"hw:CARD=Nine", 0, "hw:CARD=Nine,DEV=0", 2000},
                          {"tone:FREQ", 440, "tone:440", 440},
                          {"default", 0, "default", 1000}};
    OpenWith("tq");
    ASSERT_NEAR(FirstResult(), 1000, 1);
    Blocks(3);  // into the next period
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(c.row, c.toneHz);
        ASSERT_FALSE(installed_.empty());
        EXPECT_EQ(installed_.back(), c.name);
        EXPECT_EQ(form_->InputName(), c.name);
        EXPECT_TRUE(sim_->InputRunning()) << "recording on the new driver";
        EXPECT_EQ(Text("Status"), "Recording");
        EXPECT_NEAR(FirstResult(), c.reading, 1);
        EXPECT_EQ(LogLines().last(), QString::fromStdString("Input device: " + c.name));
        EXPECT_EQ(Find<QLabel>("ST_Fr")->toolTip().split('\n').last(),
                  QString::fromStdString("input: " + c.name));
        EXPECT_EQ(settings::TInputChoiceStore().Load().Device, c.name);
        Blocks(3);
    }
    EXPECT_EQ(Rows().first(), "default   (in use)\n    Default ALSA Output\n    the sound server");
}

TEST_F(InputDeviceTest, ADeviceTheDriverRefusesIsSaidAndTheOldOneRecordsOn) {
    OpenWith("tq");
    form_->SwitchInput("hw:7");
    Settle();
    EXPECT_TRUE(LogLines().contains("Input device hw:7 not used: no such device"))
        << LogLines().join('\n').toStdString();
    EXPECT_EQ(form_->InputName(), "default");
    EXPECT_TRUE(sim_->InputRunning());
    EXPECT_NEAR(FirstResult(), 1000, 1);
    EXPECT_FALSE(settings::TInputChoiceStore().Load().Device) << "nothing remembered";
}

// The compact window has no log; its readout's tooltip names the device.
TEST_F(InputDeviceTest, TheCompactWindowSwitchesToo) {
    OpenWith("");
    Choose("hw:CARD=Nine", 0);
    EXPECT_NEAR(FirstResult(), 2000, 1);
    EXPECT_EQ(Find<QLabel>("ST_Fr")->toolTip().split('\n').last(), "input: hw:CARD=Nine,DEV=0");
}

// A window given no other devices offers no choice.
TEST_F(InputDeviceTest, WithoutOtherDevicesTheMenuHasNoChoice) {
    form_ = std::make_unique<TMainWindow>("tq");
    Settle();
    EXPECT_EQ(form_->findChild<QAction*>("InputDeviceAction"), nullptr);
}

}  // namespace
}  // namespace kolebnik::ui
