// Every window and dialog fits the screen it is on: its frame lies on the screen, each control
// a layout places inside the one that holds it (what a scroll area holds may be larger: it
// scrolls), and no label's text is cut off. Run on the tests' usual screen, and again on 1024 x 600
// at a scale of 100 % and 200 % (512 x 300 left for the windows).

#include <QAction>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <functional>
#include <string>

#include "tests/gui/PanelTestSupport.h"
#include "ui/AboutWindow.h"
#include "ui/CalibrateDialog.h"
#include "ui/InputDeviceDialog.h"
#include "ui/TrendView.h"

namespace kolebnik::ui {
namespace {

using testing::FindControl;
using testing::WhenShown;

constexpr int kPatienceMs = 120000;

bool ScrolledIn(const QWidget* widget) {
    const QWidget* viewport = widget->parentWidget();
    const auto* area = qobject_cast<const QScrollArea*>(viewport->parentWidget());
    return area != nullptr && area->viewport() == viewport;
}

// The room a label's text takes, in its font: wrapped to its width, or line by line.
bool TextFits(const QLabel* label) {
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
        return label->heightForWidth(label->width()) <= label->height();
    }
    const QSize text = label->fontMetrics().size(0, label->text());
    return text.width() <= room.width() && text.height() <= room.height();
}

void ExpectFits(const QWidget* window, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(window->isVisible());
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << window->objectName().toStdString() << " at " << window->frameGeometry().x() << ","
        << window->frameGeometry().y() << " " << window->frameGeometry().width() << "x"
        << window->frameGeometry().height() << " on " << screen.width() << "x" << screen.height();
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->window() != window) {
            continue;
        }
        const std::string name =
            widget->objectName().toStdString() + " (" + widget->metaObject()->className() + ")";
        // A layout keeps what it lays out inside, unless the window is too small for it; the
        // windows of fixed layout place their controls where their stored layout has them.
        if (!ScrolledIn(widget) && widget->parentWidget()->layout() != nullptr) {
            EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry()))
                << name << " leaves " << widget->parentWidget()->objectName().toStdString();
        }
        const auto* label = qobject_cast<const QLabel*>(widget);
        if (label != nullptr && !label->text().isEmpty()) {
            EXPECT_TRUE(TextFits(label)) << name << " cuts off \"" << label->text().toStdString()
                                         << "\" in " << label->width() << "x" << label->height();
        }
    }
}

class WindowFitTest : public testing::ConfiguredPanelTest {
  protected:
    void OpenShown(const QString& firstArgument) {
        TInputSwitch devices;
        devices.List = [] {
            return std::vector<settings::TInputDevice>{
                {"default", "Default ALSA Output (currently PipeWire Media Server)"},
                {"hw:CARD=PCH,DEV=0",
                 "HDA Intel PCH, ALC3246 Analog\nDirect hardware device "
                 "without any conversions"},
                {"tone:FREQ",
                 "The built-in test tone of FREQ Hz (above 0, below 24000) on "
                 "both channels"}};
        };
        devices.Install = [](const std::string&, std::string& Error) {
            Error = "not here";
            return std::optional<std::string>();
        };
        form_ = std::make_unique<TMainWindow>(firstArgument, false,
                                              TInputChoice{"default", "default", devices});
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        Settle();
    }

    void ChooseFromReadoutMenu(const char* name) {
        QMenu* menu = RightClickReadout();
        auto* action = form_->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        Settle();
    }

    template <typename Window>
    Window* Shown(const char* name) {
        auto* window = form_->findChild<Window*>(name);
        EXPECT_NE(window, nullptr) << name;
        EXPECT_TRUE(window != nullptr && QTest::qWaitForWindowExposed(window)) << name;
        return window;
    }
};

// The window and every window it opens from its buttons and its readout's menu.
TEST_F(WindowFitTest, EveryWindowFitsTheScreen) {
    for (const QString argument : {"tq", ""}) {
        SCOPED_TRACE(argument.isEmpty() ? "compact" : "full");
        OpenShown(argument);
        ExpectFits(form_.get(), "main window");
        Click("SpeedButton2");
        ExpectFits(&form_->About(), "About");
        ChooseFromReadoutMenu("TrendAction");
        ExpectFits(Shown<TTrendView>("TrendView"), "trend view");
        ChooseFromReadoutMenu("CalibrateAction");
        ExpectFits(Shown<TCalibrateDialog>("CalibrateDialog"), "Calibrate, new");
        ChooseFromReadoutMenu("InputDeviceAction");
        ExpectFits(Shown<TInputDeviceDialog>("InputDeviceDialog"), "Input device");
        form_.reset();
    }
}

// The dialog grows with its texts, the result and the word that it is saved among them.
TEST_F(WindowFitTest, TheCalibrateDialogShowsItsResultWhole) {
    OpenShown("");
    ChooseFromReadoutMenu("CalibrateAction");
    auto* dialog = Shown<TCalibrateDialog>("CalibrateDialog");
    FindControl<QSpinBox>(dialog, "CalibrationSeconds")->setValue(2);
    FindControl<QPushButton>(dialog, "CalibrationStart")->click();
    Blocks(static_cast<int>(std::ceil(2.2 * 48000 / 10000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, kPatienceMs));
    ExpectFits(dialog, "with the result");
    FindControl<QPushButton>(dialog, "CalibrationSave")->click();
    Settle();
    const QString result = FindControl<QLabel>(dialog, "CalibrationResult")->text();
    EXPECT_TRUE(result.contains("Saved; later readings")) << result.toStdString();
    ExpectFits(dialog, "saved");
}

// The dialogs a command opens while it waits for them.
TEST_F(WindowFitTest, FileDialogsAndMessagesFitTheScreen) {
    OpenShown("tq");
    std::string checked;
    WhenShown(
        form_.get(), [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [&checked] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ExpectFits(dialog, "file dialog");
            checked = dialog->objectName().toStdString();
            dialog->reject();
        });
    Click("Button1");
    EXPECT_EQ(checked, "OpenDialog1");
    form_.reset();

    sim_->FailNext(sim::Op::WaveInOpen, mm::MMSYSERR_ALLOCATED);
    OpenShown("");
    auto* box = Find<QMessageBox>("RecordingProblem");
    ASSERT_TRUE(box != nullptr && QTest::qWaitForWindowExposed(box));
    ExpectFits(box, "recording problem");
}

}  // namespace
}  // namespace kolebnik::ui
