#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "settings/CalibrationStore.h"
#include "settings/ReferenceChoice.h"
#include "tests/gui/PanelTestSupport.h"
#include "ui/CalibrateDialog.h"
#include "ui/Colours.h"
#include "ui/MainWindow.h"
#include "ui/ReferenceDialog.h"
#include "ui/TrendView.h"

namespace kolebnik::ui {
namespace {

// The fine estimator reports from a thread of its own: the tests wait for what it brings
// (long only when it fails to come).
using testing::FindControl;

constexpr int kPatienceMs = 120000;
// A card whose clock runs 37 ppm fast hears every tone that much lower.
constexpr double kCardFast = 1.0 + 37e-6;

// A text that states a correction ("clock correction: +36.99999 ppm ±0.00004 ppm …") states
// the card's 37 ppm within the uncertainty it gives.
void ExpectTheCardsCorrection(const QString& Text) {
    const QRegularExpressionMatch correction =
        QRegularExpression(R"(^clock correction:? \+(\S+) ppm ±(\S+) ppm)").match(Text);
    ASSERT_TRUE(correction.hasMatch()) << Text.toStdString();
    EXPECT_NEAR(correction.captured(1).toDouble(), 37.0,
                std::max(correction.captured(2).toDouble(), 1e-4))
        << Text.toStdString();
}

// A card 50 ppm fast, a 10 kHz reference on its right input.
constexpr double kFiftyFast = 1.0 + 50e-6;
const sim::Signal kReference = sim::Signal::Sine(10000 / kFiftyFast, 16000);

class InstrumentWindowTest : public testing::ConfiguredPanelTest {
  protected:
    void OpenWith(const QString& firstArgument, bool fine) {
        form_ = std::make_unique<TMainWindow>(firstArgument, fine);
        Settle();
    }

    QString CalibrationFile() const { return config_.filePath("kolebnik/calibration.ini"); }

    // Clicks a menu item on the readout's right-click menu, as a user does.
    void ChooseFromReadoutMenu(const char* name) {
        QMenu* menu = RightClickReadout();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->isVisible());
        auto* action = form_->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        ASSERT_TRUE(menu->actions().contains(action)) << name;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        Settle();
    }

    // Records Seconds of sound, then waits for Done: the estimator may be slow (a sanitizer
    // build), so it is given the sound it needs and then the time it takes.
    bool RecordThenWait(double Seconds, const std::function<bool()>& Done) {
        Blocks(static_cast<int>(std::ceil(Seconds * 48000 / 10000)));
        return QTest::qWaitFor(Done, kPatienceMs);
    }

    static std::vector<std::string> FileLines(const QString& path) {
        std::ifstream in(path.toStdString());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The mouse finds the note, so its tooltip shows; a right click on it still opens the
    // readout's menu.
    void ExpectTheNoteTellsTheRestAndKeepsTheMenu() {
        auto* readout = Find<QLabel>("ST_Fr");
        auto* note = Find<QLabel>("CalibrationNote");
        const QPoint onNote = note->geometry().topLeft() + QPoint(4, 4);
        EXPECT_EQ(readout->childAt(onNote), note);
        ExpectTheCardsCorrection(note->toolTip());
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4),
                                note->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(note, &click);
        auto* menu = Find<QMenu>("ReadoutMenu");
        EXPECT_TRUE(menu->isVisible());
        menu->hide();
    }

    // "Reference on the right channel…" filled in and OK clicked, as a user does.
    void ChooseReference(bool On, double Hz) {
        ChooseFromReadoutMenu("ReferenceAction");
        auto* dialog = Find<TReferenceDialog>("ReferenceDialog");
        ASSERT_TRUE(dialog->isVisible());
        FindControl<QDoubleSpinBox>(dialog, "ReferenceFrequency")->setValue(Hz);
        auto* on = FindControl<QCheckBox>(dialog, "ReferenceOn");
        if (on->isChecked() != On) {
            on->click();
        }
        FindControl<QPushButton>(dialog, "ReferenceOk")->click();
        Settle();
        EXPECT_FALSE(dialog->isVisible());
    }

    // A card 50 ppm fast hears Hz on the left and the 10 kHz reference on the right, which the
    // window is told of.
    void OpenThroughReference(double Hz, const QString& FirstArgument, bool Fine) {
        sim_->SetInputSignal(0, sim::Signal::Sine(Hz / kFiftyFast, 16000));
        sim_->SetInputSignal(1, kReference);
        OpenWith(FirstArgument, Fine);
        ChooseReference(true, 10000.0);
    }

    // Waits for the first fine reading after a choice, then copies it with all its digits.
    double ReadingAfter(double Seconds) {
        EXPECT_TRUE(RecordThenWait(Seconds, [&] { return Text("ST_Fr") != "…"; }));
        ChooseFromReadoutMenu("CopyReading");
        return QApplication::clipboard()->text().toDouble();
    }
};

TEST_F(InstrumentWindowTest, TheReadoutMenuHasTheInstrumentInBothWindows) {
    for (const QString argument : {"tq", ""}) {
        SCOPED_TRACE(argument.toStdString());
        OpenWith(argument, false);
        const QStringList expected{"Fine resolution", "",
                                   "Calibrate…",      "Reference on the right channel…",
                                   "Trend…",          "Log to file…",
                                   "Copy reading"};
        QStringList texts;
        for (QAction* action : form_->findChild<QMenu*>("ReadoutMenu")->actions()) {
            texts.append(action->text());
        }
        EXPECT_EQ(texts, expected);
        ChooseFromReadoutMenu("TrendAction");
        EXPECT_TRUE(Find<TTrendView>("TrendView")->isVisible());
        ChooseFromReadoutMenu("CalibrateAction");
        EXPECT_TRUE(Find<TCalibrateDialog>("CalibrateDialog")->isVisible());
        ChooseFromReadoutMenu("ReferenceAction");
        EXPECT_TRUE(Find<TReferenceDialog>("ReferenceDialog")->isVisible());
        form_.reset();
    }
}

// With fine mode off the readout keeps the counter's reading while the trend view, open, gets
// one fine reading a second, its statistics and the last window's spectrum.
TEST_F(InstrumentWindowTest, TheTrendViewGetsFineReadingsWhileItIsOpen) {
    OpenWith("tq", false);
    Blocks(12);
    EXPECT_EQ(form_->findChild<TTrendView*>("TrendView"), nullptr)
        << "nothing is estimated for a view never opened, so it is not even made";
    ChooseFromReadoutMenu("TrendAction");
    auto* trend = Find<TTrendView>("TrendView");
    ASSERT_TRUE(RecordThenWait(3.2, [&] { return trend->Points().size() >= 3; }));
    for (const TTrendPoint& p : trend->Points()) {
        EXPECT_NEAR(p.FrequencyHz, 1000.0, std::max(p.UncertaintyHz, 1e-6));
    }
    const auto& points = trend->Points();
    EXPECT_EQ(points[1].Seconds - points[0].Seconds, 1.0) << "one a second of sound";
    EXPECT_EQ(trend->Summary().Count, trend->Points().size());
    EXPECT_EQ(Text("ST_Fr"), "1000.00") << "the counter's reading stays on the readout";
    trend->Redraw();
    EXPECT_TRUE(FindControl<QLabel>(trend, "TrendStatistics")->text().contains("mean: 1000.0"));
}

TEST_F(InstrumentWindowTest, ACalibrationMadeInTheWindowIsSavedAndCorrectsTheReadout) {
    sim_->SetInputSignal(0, sim::Signal::Sine(1000 / kCardFast, 16000));
    OpenWith("", true);
    ChooseFromReadoutMenu("CalibrateAction");
    auto* dialog = Find<TCalibrateDialog>("CalibrateDialog");
    FindControl<QDoubleSpinBox>(dialog, "CalibrationReference")->setValue(1000.0);
    FindControl<QSpinBox>(dialog, "CalibrationSeconds")->setValue(3);
    FindControl<QPushButton>(dialog, "CalibrationStart")->click();
    auto* progress = FindControl<QProgressBar>(dialog, "CalibrationProgress");
    ASSERT_TRUE(RecordThenWait(3.2, [&] { return !dialog->Running(); }));
    EXPECT_EQ(progress->value(), 3);
    const QString result = FindControl<QLabel>(dialog, "CalibrationResult")->text();
    ExpectTheCardsCorrection(result);
    EXPECT_FALSE(Find<QLabel>("CalibrationNote")->isVisibleTo(form_.get()))
        << "nothing applied yet";

    FindControl<QPushButton>(dialog, "CalibrationSave")->click();
    const auto saved =
        settings::TCalibrationStore(CalibrationFile().toStdString()).Find("default", 48000);
    ASSERT_TRUE(saved.Calibration) << saved.Problem;
    EXPECT_NEAR(saved.Calibration->Correction.Ppm, 37.0, 0.001);
    EXPECT_TRUE(Find<QLabel>("CalibrationNote")->isVisibleTo(form_.get()));
    EXPECT_EQ(Text("CalibrationNote"), "calibrated");
    ExpectTheNoteTellsTheRestAndKeepsTheMenu();

    // The same card now hears a 4567.8 Hz tone low, and the readout shows it right.
    sim_->SetInputSignal(0, sim::Signal::Sine(4567.8 / kCardFast, 16000));
    ASSERT_TRUE(RecordThenWait(2.5, [&] { return Text("ST_Fr") == "4567.800"; }))
        << Text("ST_Fr").toStdString();
    auto* copy = form_->findChild<QAction*>("CopyReading");
    EXPECT_EQ(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    EXPECT_TRUE(form_->actions().contains(copy)) << "Ctrl+C works in the whole window";
    ChooseFromReadoutMenu("CopyReading");
    const QString copied = QApplication::clipboard()->text();
    EXPECT_NEAR(copied.toDouble() / 4567.8 - 1.0, 0.0, 0.1e-6) << copied.toStdString();

    // Switched off, the counter's reading is not corrected, and the note goes.
    ChooseFromReadoutMenu("FineResolution");
    EXPECT_FALSE(Find<QLabel>("CalibrationNote")->isVisibleTo(form_.get()));
}

TEST_F(InstrumentWindowTest, ABadCalibrationFileIsSaidAndIgnored) {
    std::filesystem::create_directories(config_.filePath("kolebnik").toStdString());
    std::ofstream(CalibrationFile().toStdString()) << "[default 48000 Hz\nppm\n";
    OpenWith("tq", true);
    ASSERT_TRUE(RecordThenWait(1.2, [&] { return Text("ST_Fr") != "…"; }));
    EXPECT_EQ(Text("ST_Fr"), "1000.000");
    EXPECT_EQ(Text("CalibrationNote"), "calibration ignored");
    EXPECT_TRUE(Find<QLabel>("CalibrationNote")->isVisibleTo(form_.get()));
    EXPECT_TRUE(LogLines().join('\n').contains("is not a settings file"))
        << LogLines().join('\n').toStdString();
}

// The console's CSV: the counter's columns with fine mode off, the fine ones with it on; the
// compact window marks the readout while it logs.
TEST_F(InstrumentWindowTest, LogToFileWritesTheConsolesCsvUntilTurnedOff) {
    struct Case {
        bool fine;
        const char* header;
        std::regex row;
    };
    const Case cases[] = {
        {false, "time,frequency_hz", std::regex(R"(\d{4}-\d\d-\d\dT[0-9:.]+,1000)")},
        {true, "time,frequency_hz,uncertainty_hz,snr_db,status",
         std::regex(R"(\d{4}-\d\d-\d\dT[0-9:.]+,1000(\.\d+)?,[0-9.e-]+,[0-9.]+,ok)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fine);
        OpenWith("", c.fine);
        Blocks(12);  // past the counter's first result, which counts the start-up crossing
        const QString path = PathIn(c.fine ? "fine.csv" : "classic.csv");
        AnswerDialog("LogDialog", path);
        ChooseFromReadoutMenu("LogAction");
        EXPECT_TRUE(form_->findChild<QAction*>("LogAction")->isChecked());
        EXPECT_TRUE(Find<QLabel>("LogMark")->isVisibleTo(form_.get()));
        ASSERT_TRUE(RecordThenWait(3.2, [&] { return FileLines(path).size() >= 3; }));
        const auto lines = FileLines(path);
        EXPECT_EQ(lines[0], c.header);
        for (std::size_t k = 1; k < lines.size(); ++k) {
            EXPECT_TRUE(std::regex_match(lines[k], c.row)) << lines[k];
        }

        ChooseFromReadoutMenu("LogAction");
        EXPECT_FALSE(form_->findChild<QAction*>("LogAction")->isChecked());
        EXPECT_FALSE(Find<QLabel>("LogMark")->isVisibleTo(form_.get()));
        const std::size_t written = FileLines(path).size();
        Blocks(12);
        EXPECT_EQ(FileLines(path).size(), written) << "nothing after the log was turned off";
        form_.reset();
        EXPECT_EQ(QDir(config_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{})
            << "the file dialog keeps no history in the configuration folder";
    }
}

TEST_F(InstrumentWindowTest, ALogThatCannotBeWrittenStopsAndSaysSo) {
    struct Case {
        QString path;
        QString says;
    };
    // Names the dialog takes as they are: a link to the device on which every write fails for
    // want of space, and a link into a folder that is not there, so that nothing opens.
    const QString full = PathIn("full.csv");
    const QString dangling = PathIn("dangling.csv");
    ASSERT_TRUE(QFile::link("/dev/full", full));
    ASSERT_TRUE(QFile::link("/no-such-folder/log.csv", dangling));
    const Case cases[] = {
        {full, "Cannot write the log "},
        {dangling, "Cannot open "},
    };
    for (const Case& c : cases) {
        OpenWith("tq", false);
        // The dialog is made when first asked for; a cancelled choice logs nothing.
        AnswerDialog("LogDialog", std::nullopt);
        ChooseFromReadoutMenu("LogAction");
        EXPECT_FALSE(form_->findChild<QAction*>("LogAction")->isChecked());
        // The first is there: no question whether to replace it.
        Find<QFileDialog>("LogDialog")->setOption(QFileDialog::DontConfirmOverwrite);
        AnswerDialog("LogDialog", c.path);
        const QString box = ErrorBoxOf([&] { ChooseFromReadoutMenu("LogAction"); });
        EXPECT_TRUE(box.startsWith(c.says + c.path)) << box.toStdString();
        EXPECT_FALSE(form_->findChild<QAction*>("LogAction")->isChecked());
        EXPECT_FALSE(Find<QLabel>("LogMark")->isVisibleTo(form_.get()));
    }
}

// Through the reference the readout reads the tone as the reference's clock gives it, and the
// saved calibration, a snapshot of the same card, is not applied; the choice is remembered for
// the next start, and once off the calibration applies again.
TEST_F(InstrumentWindowTest,
       AReferenceOnTheRightChannelCorrectsTheReadingsInsteadOfTheCalibration) {
    std::string error;
    ASSERT_TRUE(
        settings::TCalibrationStore(CalibrationFile().toStdString())
            .Save("default", 48000, {{37.0, 0.004}, 1000.0, 30.0, "2027-01-04T10:00:00"}, error))
        << error;
    OpenThroughReference(997.3, "", true);
    const settings::TReferenceLookup saved =
        settings::TReferenceStore(config_.filePath("kolebnik/settings.ini").toStdString()).Load();
    EXPECT_TRUE(saved.Choice.On) << saved.Problem;
    EXPECT_EQ(saved.Choice.Hz, 10000.0);

    EXPECT_NEAR(ReadingAfter(1.2) / 997.3 - 1.0, 0.0, 0.05e-6);
    auto* note = Find<QLabel>("ReferenceNote");
    EXPECT_TRUE(note->isVisibleTo(form_.get()));
    EXPECT_EQ(note->text(), "ref");
    EXPECT_FALSE(Find<QLabel>("CalibrationNote")->isVisibleTo(form_.get()));
    const QRegularExpressionMatch ppm =
        QRegularExpression(
            R"(^reference 10000 Hz on the right channel: ok, the card's clock \+(\S+) ppm$)")
            .match(note->toolTip());
    ASSERT_TRUE(ppm.hasMatch()) << note->toolTip().toStdString();
    EXPECT_NEAR(ppm.captured(1).toDouble(), 50.0, 0.01);
    const QPoint onNote = note->geometry().topLeft() + QPoint(4, 4);
    EXPECT_EQ(Find<QLabel>("ST_Fr")->childAt(onNote), note) << "its tooltip shows";

    form_.reset();
    OpenWith("", true);
    EXPECT_TRUE(Find<QLabel>("ReferenceNote")->isVisibleTo(form_.get())) << "remembered";
    ChooseReference(false, 10000.0);
    EXPECT_FALSE(Find<QLabel>("ReferenceNote")->isVisibleTo(form_.get()));
    // The card's reading of its own clock, then corrected by the calibration's 37 ppm.
    EXPECT_NEAR(ReadingAfter(1.2) / (997.3 / kFiftyFast * (1.0 + 37e-6)) - 1.0, 0.0, 0.05e-6);
    EXPECT_EQ(Text("CalibrationNote"), "calibrated");
    EXPECT_TRUE(Find<QLabel>("CalibrationNote")->isVisibleTo(form_.get()));
}

// The card's clock, as the reference shows it, goes to the trend beside the corrected readings
// while a reference is on; turned off, the trend starts afresh without it.
TEST_F(InstrumentWindowTest, TheTrendViewShowsTheCardsClockWhileAReferenceIsOn) {
    OpenThroughReference(997.3, "tq", false);
    ChooseFromReadoutMenu("TrendAction");
    auto* trend = Find<TTrendView>("TrendView");
    ASSERT_TRUE(RecordThenWait(3.2, [&] { return trend->ClockPoints().size() >= 3; }));
    for (const TClockPoint& p : trend->ClockPoints()) {
        EXPECT_NEAR(p.Ppm, 50.0, 0.01) << p.Seconds;
    }
    for (const TTrendPoint& p : trend->Points()) {
        EXPECT_NEAR(p.FrequencyHz / 997.3 - 1.0, 0.0, 0.05e-6) << p.Seconds;
    }

    ChooseReference(false, 10000.0);
    ASSERT_TRUE(RecordThenWait(2.2, [&] { return trend->Points().size() >= 2; }));
    EXPECT_EQ(trend->ClockPoints().size(), 0u);
    for (const TTrendPoint& p : trend->Points()) {
        EXPECT_NEAR(p.FrequencyHz / (997.3 / kFiftyFast) - 1.0, 0.0, 0.05e-6) << p.Seconds;
    }
}

// A calibration made while a reference is on measures the card's own clock on the left
// channel, as one made without it would.
TEST_F(InstrumentWindowTest, ACalibrationWhileAReferenceIsOnMeasuresTheCardsOwnClock) {
    OpenThroughReference(1000, "", true);
    ChooseFromReadoutMenu("CalibrateAction");
    auto* dialog = Find<TCalibrateDialog>("CalibrateDialog");
    FindControl<QDoubleSpinBox>(dialog, "CalibrationReference")->setValue(1000.0);
    FindControl<QSpinBox>(dialog, "CalibrationSeconds")->setValue(3);
    FindControl<QPushButton>(dialog, "CalibrationStart")->click();
    ASSERT_TRUE(RecordThenWait(3.2, [&] { return !dialog->Running(); }));
    const QString result = FindControl<QLabel>(dialog, "CalibrationResult")->text();
    const QRegularExpressionMatch ppm =
        QRegularExpression(R"(^clock correction:? \+(\S+) ppm)").match(result);
    ASSERT_TRUE(ppm.hasMatch()) << result.toStdString();
    EXPECT_NEAR(ppm.captured(1).toDouble(), 50.0, 0.001);
}

// A fine log through a reference has the console's two more columns; a change of the
// reference would change them, so it ends the log and says so.
TEST_F(InstrumentWindowTest, AFineLogThroughAReferenceHasItsColumnsUntilTheReferenceChanges) {
    OpenThroughReference(997.3, "tq", true);
    const QString path = PathIn("reference.csv");
    AnswerDialog("LogDialog", path);
    ChooseFromReadoutMenu("LogAction");
    ASSERT_TRUE(RecordThenWait(3.2, [&] { return FileLines(path).size() >= 3; }));
    const auto lines = FileLines(path);
    EXPECT_EQ(lines[0],
              "time,frequency_hz,uncertainty_hz,snr_db,status,reference_ppm,reference_status");
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const QStringList row = QString::fromStdString(lines[k]).split(',');
        ASSERT_EQ(row.size(), 7) << lines[k];
        EXPECT_NEAR(row[1].toDouble() / 997.3 - 1.0, 0.0, 0.05e-6) << lines[k];
        EXPECT_EQ(row[4], "ok");
        EXPECT_NEAR(row[5].toDouble(), 50.0, 0.01) << lines[k];
        EXPECT_EQ(row[6], "ok");
    }
    ChooseReference(false, 10000.0);
    EXPECT_FALSE(form_->findChild<QAction*>("LogAction")->isChecked());
    EXPECT_FALSE(Find<QLabel>("LogMark")->isVisibleTo(form_.get()));
    EXPECT_TRUE(LogLines().join('\n').contains("logging stopped"))
        << LogLines().join('\n').toStdString();
    const std::size_t written = FileLines(path).size();
    Blocks(12);
    EXPECT_EQ(FileLines(path).size(), written);
}

// The note's tooltip and colour say what the right channel gives; a reading without a usable
// reference is none.
TEST_F(InstrumentWindowTest, TheReferenceNoteSaysWhatTheRightChannelGives) {
    struct Case {
        sim::Signal right;
        const char* state;  // after "reference 10000 Hz on the right channel: "
        QColor colour;
        const char* readout;  // empty: a frequency
    };
    const Case cases[] = {
        {kReference, "ok, the card's clock +50.000 ppm", clGreen, ""},
        {sim::Signal::Silence(), "no signal", clRed, "no reference"},
        {sim::Signal::Sine(12000, 16000), "not at 10000 Hz (the right channel reads 12000.000 Hz)",
         clRed, "no reference"},
    };
    sim_->SetInputSignal(0, sim::Signal::Sine(997.3, 16000));
    OpenWith("tq", true);
    ChooseReference(true, 10000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        sim_->SetInputSignal(1, c.right);
        auto* note = Find<QLabel>("ReferenceNote");
        const QString state = QString("reference 10000 Hz on the right channel: ") + c.state;
        ASSERT_TRUE(RecordThenWait(2.2, [&] { return note->toolTip() == state; }))
            << note->toolTip().toStdString();
        EXPECT_EQ(TextColour(note), c.colour);
        if (*c.readout != '\0') {
            EXPECT_EQ(Text("ST_Fr"), c.readout);
        } else {
            EXPECT_TRUE(Text("ST_Fr").startsWith("997.3")) << Text("ST_Fr").toStdString();
        }
        ChooseFromReadoutMenu("ReferenceAction");
        auto* dialog = Find<TReferenceDialog>("ReferenceDialog");
        EXPECT_EQ(FindControl<QLabel>(dialog, "ReferenceState")->text(), state);
        EXPECT_TRUE(FindControl<QCheckBox>(dialog, "ReferenceOn")->isChecked());
        dialog->reject();
    }
}

}  // namespace
}  // namespace kolebnik::ui
