/*
 * Drives the main window on a simulated sound driver and checks what the user would see, hear or
 * find saved. A test prepares the driver, calls Open to build the window, which starts recording
 * at once, then pushes sound with Blocks and reads the widgets by object name. A fault meant for
 * the start of recording must therefore be set before Open. The byte counts follow from one block:
 * 10000 frames of 16-bit stereo, 40000 bytes or 20000 a channel. Tests that open several windows
 * reset form_ in between, since destroying a recording window closes the input. The last test
 * needs no window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/messages.h"
#include "platform/sim/SimDriver.h"
#include "tests/gui/PanelTestSupport.h"
#include "ui/AboutWindow.h"
#include "ui/Colours.h"
#include "ui/FastLineChart.h"
#include "ui/HandlerGuard.h"
#include "ui/MainWindow.h"

namespace kolebnik::ui {
namespace {

// Peak of both tones in 16-bit sample units. It stays below 32767, so the sine is not clipped, and
// the peak gauge is expected to read this same number.
constexpr double kAmplitude = 16000;

// The window on the simulated driver with the Manual clock: the test moves every block, and
// the recorder's callback runs inside CaptureBlock. A 1000 Hz tone on the left, 500 Hz on the
// right.
class MainWindowTest : public testing::PanelTest {
  protected:
    // The signals are in place before a test calls Open, because the window records from its
    // creation. The two channels get different tones so that a mix-up of left and right would
    // show.
    void SetUp() override {
        PanelTest::SetUp();
        sim_->SetInputSignal(0, sim::Signal::Sine(1000, kAmplitude));
        sim_->SetInputSignal(1, sim::Signal::Sine(500, kAmplitude));
    }
};

TEST_F(MainWindowTest, FirstArgumentTqAloneKeepsTheFullWindow) {
    struct Case {
        QString argument;
        bool full;
    };
    // The near misses pin down an exact comparison: "TQ" differs only in case, "tq " has a
    // trailing blank and "tqq" one letter too many, and all three give the compact window, as no
    // argument does.
    const Case cases[] = {{"tq", true}, {"", false}, {"TQ", false}, {"tq ", false}, {"tqq", false}};
    for (const auto& c : cases) {
        Open(c.argument);
        EXPECT_EQ(form_->FullWindow(), c.full) << c.argument.toStdString();
        EXPECT_EQ(form_->size(), c.full ? QSize(1095, 709) : QSize(321, 65))
            << c.argument.toStdString();
        EXPECT_EQ(form_->Counter().Decimals(), c.full ? 2 : 0) << c.argument.toStdString();
        EXPECT_EQ(Find<QWidget>("GroupBox1")->isHidden(), !c.full);
        EXPECT_EQ(Find<QWidget>("Chart1")->isHidden(), !c.full);
        EXPECT_FALSE(Find<QWidget>("Panel1")->isHidden());
        EXPECT_EQ(form_->pos(), QPoint(255, 210));
        EXPECT_EQ(form_->windowTitle(), "v 1.01 Колебник");
        EXPECT_TRUE(sim_->InputRunning()) << "recording starts at creation";
        EXPECT_EQ(Text("Status"), "Recording");
        // Destroys this window, and with it its hold on the input, before the next pass opens
        // another on the same driver.
        form_.reset();
    }
}

TEST_F(MainWindowTest, StoredLayoutPlacesTheMeasuringPanel) {
    Open();
    struct Case {
        const char* name;
        QRect geometry;
    };
    // geometry() is relative to the parent widget, so these are not all window coordinates. Panel1
    // sits at the origin and measures 321 by 65, exactly the size of the compact window, which is
    // why that window shows this panel and nothing beside it.
    const Case cases[] = {
        {"Panel1", {0, 0, 321, 65}},       {"ST_Fr", {5, 4, 156, 40}},
        {"Gauge_Fr", {32, 49, 121, 9}},    {"Shape_1Sek", {8, 49, 17, 9}},
        {"Panel2", {167, 1, 18, 56}},      {"CheckBox_Zap", {2, 2, 15, 17}},
        {"SpeedButton2", {3, 40, 13, 14}}, {"Chart2", {192, 3, 120, 60}},
        {"Chart1", {192, 80, 312, 138}},   {"GroupBox1", {8, 320, 481, 361}},
        {"StartRec", {40, 8, 89, 33}},     {"TrigLvl", {8, 48, 16, 233}},
        {"Memo1", {40, 184, 377, 129}},    {"Button2", {912, 16, 179, 121}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Find<QWidget>(c.name)->geometry(), c.geometry) << c.name;
    }
    EXPECT_EQ(Text("ST_Fr"), "22000");
    const QStringList readoutHint = Find<QWidget>("ST_Fr")->toolTip().split('\n');
    EXPECT_EQ(readoutHint.first(), "частота");
    EXPECT_TRUE(readoutHint[1].startsWith("right-click")) << readoutHint[1].toStdString();
    EXPECT_EQ(Find<QWidget>("Shape_1Sek")->toolTip(), "период измерения");
    EXPECT_EQ(Find<QWidget>("CheckBox_Zap")->toolTip(), "знаков после запятой");
    EXPECT_EQ(Find<QWidget>("Chart2")->toolTip(), "осцилограф");
    EXPECT_EQ(Find<QAbstractButton>("SpeedButton2")->text(), "А");
    EXPECT_EQ(Find<QProgressBar>("Gauge_Fr")->value(), 20);
    EXPECT_EQ(Find<QScrollBar>("TrigLvl")->value(), 100);
    EXPECT_TRUE(Find<QCheckBox>("cbLink")->isChecked());
    EXPECT_EQ(Find<QComboBox>("DestSel")->itemText(1), "Recording");
    EXPECT_EQ(Find<QComboBox>("DestSel")->currentIndex(), 0);
    EXPECT_EQ(Find<QComboBox>("SourceSel")->currentIndex(), 0);
}

// The named controls outside the measuring panel (whose hints are the layout's own); the qt_
// ones are the parts Qt builds them of.
TEST_F(MainWindowTest, EveryControlOfTheTestPanelSaysWhatItDoes) {
    Open();
    const auto* panel1 = Find<QWidget>("Panel1");
    QStringList withoutHint;
    // findChildren descends through all levels, so controls inside group boxes are covered too.
    // The names are collected rather than checked one by one, so a failure lists every control
    // that lacks a hint.
    for (const QWidget* control : form_->ClientArea()->findChildren<QWidget*>()) {
        const QString name = control->objectName();
        const bool skipped = name.isEmpty() || name.startsWith("qt_") || name == "GroupBox1" ||
                             control->isWindow() || control == panel1 ||
                             panel1->isAncestorOf(control);
        if (!skipped && control->toolTip().isEmpty()) {
            withoutHint.append(name);
        }
    }
    EXPECT_EQ(withoutHint, QStringList{});
    EXPECT_EQ(Find<QWidget>("StartRec")->toolTip(), "Start recording and measuring the input");
}

// The box shows the decimals in use from the start (two in the full window, none in the
// compact one); clicks cycle them as Qt's three states go, and show the frequency 0 before the
// first result.
TEST_F(MainWindowTest, DecimalsBoxShowsTheDecimalsInUseAndCyclesThemBeforeTheFirstResult) {
    struct Step {
        Qt::CheckState state;
        int decimals;
        const char* readout;
    };
    // The readout is padded on the left to at least five characters: "    0", "  0.0" and " 0.00"
    // are all five wide, while a longer result such as "1000.00" simply takes more room.
    const Step none{Qt::Unchecked, 0, "    0"};
    const Step one{Qt::PartiallyChecked, 1, "  0.0"};
    const Step two{Qt::Checked, 2, " 0.00"};
    struct Case {
        const char* argument;
        Step start;
        std::vector<Step> clicks;
    };
    // Three clicks bring either window back to its starting state, so the whole cycle is walked
    // from both entry points: the full window starts at Checked and goes to Unchecked first, the
    // compact one starts at Unchecked.
    const Case cases[] = {{"tq", two, {none, one, two}}, {"", none, {one, two, none}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        Open(c.argument);
        auto* box = Find<QCheckBox>("CheckBox_Zap");
        EXPECT_EQ(box->checkState(), c.start.state);
        EXPECT_EQ(form_->Counter().Decimals(), c.start.decimals);
        EXPECT_EQ(Text("ST_Fr"), "22000") << "until the first result or click";
        for (const Step& step : c.clicks) {
            box->click();
            EXPECT_EQ(box->checkState(), step.state);
            EXPECT_EQ(form_->Counter().Decimals(), step.decimals);
            EXPECT_EQ(Text("ST_Fr"), step.readout);
        }
        form_.reset();
    }
}

TEST_F(MainWindowTest, TriggerLevelFollowsTheSliderOnTheRecordersScale) {
    Open();
    auto* slider = Find<QScrollBar>("TrigLvl");
    audio::TRecorder& recorder = form_->Audio()->Recorder();
    EXPECT_EQ(recorder.TrigLevel(), 0) << "the bottom position replaces the stored 200";
    struct Case {
        int position;
        std::uint16_t level16;
        std::uint16_t level8;
    };
    // The slider is upside down: 100 is the bottom and gives the lowest level. The 16-bit values
    // match (100 - position) * 32767 / 100, rounded: 50 gives 16383.5, so 16384, and 25 gives
    // 24575.25, so 24575. The 8-bit values start at the midpoint 127 and add (100 - position) *
    // 1.27: 50 gives 190.5, so 191, and 0 gives 254. Neighbouring positions differ, also from the
    // last one here to the first of the second loop, because a scroll bar signals only a changed
    // value.
    const Case cases[] = {{50, 16384, 191}, {0, 32767, 254}, {100, 0, 127}, {25, 24575, 222}};
    for (const auto& c : cases) {
        slider->setValue(c.position);
        EXPECT_EQ(recorder.TrigLevel(), c.level16) << c.position;
    }
    Click("StopRec");
    recorder.SetBitsPerSample(audio::TBPS::_8);
    for (const auto& c : cases) {
        slider->setValue(c.position);
        EXPECT_EQ(recorder.TrigLevel(), c.level8) << c.position;
    }
}

TEST_F(MainWindowTest, ButtonStatusEnablesTheButtonsOfEachState) {
    Open();
    const char* buttons[] = {"StartRec", "StopRec", "PauseRec",   "StartPlay", "StopPlay",
                             "PlayFile", "RecFile", "SaveToFile", "Query"};
    struct Case {
        const char* status;
        std::vector<bool> enabled;  // in the order of `buttons`
    };
    // The last row is a state name in the wrong case. It is still shown as the status text, but
    // matches no state, so all nine buttons end up disabled.
    const Case cases[] = {
        {"Idle", {true, false, false, true, false, true, true, true, true}},
        {"Recording", {false, true, true, false, false, false, false, false, false}},
        {"Playing", {false, false, false, false, true, false, false, false, false}},
        {"idle", {false, false, false, false, false, false, false, false, false}},
    };
    auto* pause = Find<QAbstractButton>("PauseRec");
    for (const auto& c : cases) {
        // Pause is pressed and the status coloured before each call, so that the release of the
        // button and the return to black must come from ButtonStatus and cannot be left over from
        // the previous case.
        pause->setChecked(true);
        SetTextColour(Find<QLabel>("Status"), clYellow);
        form_->ButtonStatus(c.status);
        EXPECT_EQ(Text("Status"), c.status);
        EXPECT_EQ(TextColour(Find<QLabel>("Status")), clBlack);
        for (std::size_t b = 0; b < std::size(buttons); ++b) {
            EXPECT_EQ(Find<QWidget>(buttons[b])->isEnabled(), c.enabled[b])
                << c.status << ": " << buttons[b];
        }
        if (std::string(c.status) == "Recording") {
            EXPECT_FALSE(pause->isChecked()) << "released";
        }
    }
    // Checked after the "idle" case, which has just disabled all nine listed buttons, so these two
    // are shown to lie outside the control of ButtonStatus.
    EXPECT_TRUE(Find<QWidget>("Button1")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("SpeedButton1")->isEnabled());
}

TEST_F(MainWindowTest, ToneGivesTheReadoutTheBarTheScopeAndThePeak) {
    Open();
    Blocks(11);  // two results; the second one exact
    EXPECT_EQ(Text("ST_Fr"), "1000.00");
    EXPECT_EQ(Find<QProgressBar>("Gauge_Fr")->value(), 45);
    EXPECT_NEAR(Find<QProgressBar>("Gauge1")->value(), kAmplitude, 2);
    Blocks(1);  // the redraw after the exact result
    auto* scope = Find<TFastLineChart>("Chart2");
    // The size is asserted first because the next lines index the trace. The scope starts on a
    // rising zero crossing: point 0 is still negative and point 1 is already zero or above.
    ASSERT_EQ(scope->Trace().size(), 79u);
    EXPECT_LT(scope->Trace()[0], 0);
    EXPECT_GE(scope->Trace()[1], 0);
    EXPECT_EQ(Find<TFastLineChart>("Chart1")->Trace().size(), 101u);
    EXPECT_EQ(Text("Label5"), "  1.0");
}

TEST_F(MainWindowTest, CompactWindowShowsTheResultWithoutDecimals) {
    Open("");
    Blocks(11);
    EXPECT_EQ(Text("ST_Fr"), " 1000");
    EXPECT_EQ(Find<QProgressBar>("Gauge_Fr")->value(), 45);
}

// The compact window hides the test panel: its raw chart, labels, status blink and peak meter
// are left as they are. The scope is drawn anew only when its trace changes: a 1000 Hz tone has
// 48 samples a period, so every block's trace is the same.
TEST_F(MainWindowTest, CompactWindowDrawsOnlyWhatItShowsAndWhatChanged) {
    Open("");
    auto* status = Find<QLabel>("Status");
    // These values are planted before any block arrives. If a block touched the hidden test panel,
    // the colour, the number or the markers would be overwritten, and the checks at the end would
    // show it.
    SetTextColour(status, clBlack);
    Find<QProgressBar>("Gauge1")->setValue(1234);
    Find<QLabel>("Label4")->setText("marker");
    Find<QLabel>("Label5")->setText("marker");
    Blocks(12);  // two results: the trace is drawn at the step the exact one gives
    auto* scope = Find<TFastLineChart>("Chart2");
    EXPECT_FALSE(scope->Trace().empty());
    // The spy is attached only now, since the earlier blocks may redraw the scope while the
    // measured frequency, and with it the step, is still settling.
    QSignalSpy redraws(scope, &TFastLineChart::TraceReplaced);
    Blocks(6);
    EXPECT_EQ(redraws.count(), 0);
    EXPECT_TRUE(Find<TFastLineChart>("Chart1")->Trace().empty());
    EXPECT_EQ(Text("Label4"), "marker");
    EXPECT_EQ(Text("Label5"), "marker");
    EXPECT_EQ(TextColour(status), clBlack);
    EXPECT_EQ(Find<QProgressBar>("Gauge1")->value(), 1234);
}

TEST_F(MainWindowTest, OddBlocksBlinkButKeepTheCharts) {
    Open();
    auto* status = Find<QLabel>("Status");
    // Counted from 0, blocks 0 and 2 turn the status yellow and write Label5, while block 1 turns
    // it green and leaves both labels alone. The marker set before block 1 proves that its text
    // was not merely rewritten with the same value.
    Blocks(1);
    EXPECT_EQ(TextColour(status), clYellow) << "the first block after ButtonStatus";
    EXPECT_EQ(Text("Label5"), " 24.0");
    const QString label4 = Text("Label4");
    Find<QLabel>("Label5")->setText("marker");
    Blocks(1);
    EXPECT_EQ(TextColour(status), clGreen);
    EXPECT_EQ(Text("Label5"), "marker");
    EXPECT_EQ(Text("Label4"), label4);
    Blocks(1);
    EXPECT_EQ(TextColour(status), clYellow);
    EXPECT_EQ(Text("Label5"), " 24.0");
}

TEST_F(MainWindowTest, FlashEndsAfterTheTimer) {
    Open();
    auto* shape = Find<QWidget>("Shape_1Sek");
    auto* timer = form_->findChild<QTimer*>("Timer1");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 100);
    // The timer already runs when the window is created. It has to run out first, or the activity
    // seen after the result below could be that first run instead of a new flash.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, 5000))
        << "the timer enabled at creation fires once";
    // Five blocks are 50000 frames, just past one second at 48000 Hz; four would be only 40000.
    Blocks(5);  // the first result
    ASSERT_EQ(FaceColour(shape), clAquaQ);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, 5000));
    EXPECT_EQ(FaceColour(shape), SystemColour(shape, clBtnFace));
}

TEST_F(MainWindowTest, StopAndStartGiveNewEmptyStreamsAndKeepTheCounter) {
    Open();
    Blocks(3);
    ASSERT_NE(form_->LeftData, nullptr);
    EXPECT_EQ(form_->LeftData->Size(), 3 * 20000);
    EXPECT_EQ(form_->RightData->Size(), 3 * 20000);
    Click("StopRec");
    EXPECT_FALSE(sim_->InputOpen());
    EXPECT_EQ(Text("Status"), "Idle");
    // A copy, not a reference, so the comparison below is against the state at the stop and not
    // against the live counter. Recording that is stopped by the button keeps the running count,
    // unlike recording that ends on an empty block.
    const TCounterState counted = form_->Counter().State();
    Click("StartRec");
    EXPECT_TRUE(sim_->InputRunning());
    EXPECT_EQ(Text("Status"), "Recording");
    // The new streams are empty; comparing addresses would not tell, as a new stream may
    // well be given the old one's memory.
    ASSERT_NE(form_->LeftData, nullptr);
    EXPECT_EQ(form_->LeftData->Size(), 0);
    EXPECT_EQ(form_->RightData->Size(), 0);
    EXPECT_EQ(form_->Counter().State().HighState, counted.HighState);
    EXPECT_EQ(form_->Counter().State().CrossCount, counted.CrossCount);
    EXPECT_EQ(form_->Counter().State().SampleCount, counted.SampleCount);
}

// The streams hold each block's channels as recorded: the left one the 1000 Hz sine, the right
// one the 500 Hz sine.
TEST_F(MainWindowTest, FullWindowKeepsTheRecordedChannels) {
    Open();
    Blocks(2);
    const auto& left = form_->LeftData->Data();
    const auto& right = form_->RightData->Data();
    ASSERT_EQ(left.size(), 40000u);
    ASSERT_EQ(right.size(), 40000u);
    // One channel takes 48000 samples of 2 bytes a second, hence 96000 bytes, and five minutes
    // make 28800000.
    EXPECT_EQ(form_->LeftData->Capacity(), 5 * 60 * 96000) << "five minutes of one channel";
    EXPECT_EQ(form_->RightData->Capacity(), 5 * 60 * 96000);
    // Each channel holds 20000 samples, 10000 from each block, so the loop crosses the joint
    // between the blocks and would notice a gap or a restarted phase. The step 997 shares no
    // factor with the tones' periods of 48 and 96 samples, so the checks fall on varying points of
    // the wave. memcpy reads the sample from the byte buffer without any demand on alignment.
    for (std::size_t k = 0; k < 20000; k += 997) {
        std::int16_t l;
        std::int16_t r;
        std::memcpy(&l, left.data() + 2 * k, 2);
        std::memcpy(&r, right.data() + 2 * k, 2);
        EXPECT_EQ(l, sim::Signal::Sine(1000, kAmplitude).At(k, 48000)) << k;
        EXPECT_EQ(r, sim::Signal::Sine(500, kAmplitude).At(k, 48000)) << k;
    }
}

TEST_F(MainWindowTest, CompactWindowKeepsNoSound) {
    Open("");
    Blocks(2);
    // The streams exist in the compact window too; they just stay empty, so code that uses them
    // needs no null check for this mode.
    ASSERT_NE(form_->LeftData, nullptr);
    EXPECT_EQ(form_->LeftData->Size(), 0);
    EXPECT_EQ(form_->RightData->Size(), 0);
}

TEST_F(MainWindowTest, PlayThroughPlaysTheLatestBlock) {
    QTemporaryDir spoolDir;  // the player's spool file goes to the current directory
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(spoolDir.path()));
    Open();
    form_->PlayThrough = true;
    Blocks(2);
    EXPECT_EQ(form_->LeftData->Size(), 20000) << "only the latest block";
    EXPECT_EQ(form_->RightData->Size(), 20000);
    EXPECT_TRUE(sim_->OutputOpen());
    sim_->PlayAll();
    Settle();
    EXPECT_EQ(sim_->Played().size(), 2u * 40000) << "both blocks, interleaved again";
    // The window goes first, while the directory that holds its spool file is still there and
    // still current. Only then is the old directory restored.
    form_.reset();
    QDir::setCurrent(before);
}

TEST_F(MainWindowTest, EmptyBlockStopsTheRecording) {
    Open();
    Blocks(2);
    // Noted before the empty buffer comes back, to show that such a buffer is not counted as a
    // block.
    const auto blocks = form_->BlockHandler().BlockCount();
    ASSERT_GT(form_->Counter().State().SampleCount, 0);
    ASSERT_TRUE(sim_->ReturnHead());
    Settle();
    EXPECT_FALSE(sim_->InputOpen());
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_EQ(form_->BlockHandler().BlockCount(), blocks);
    EXPECT_EQ(form_->Counter().State().SampleCount, 0)
        << "a new measuring period waits for the return";
    EXPECT_TRUE(Find<QWidget>("StartRec")->isEnabled());
    EXPECT_TRUE(LogLines().join('\n').startsWith("Recording stopped: "))
        << "the user learns why the readout no longer moves";
}

TEST_F(MainWindowTest, CompactWindowShowsARecordingProblemInABox) {
    // Set before Open, because the input device is opened while the window is being created.
    sim_->FailNext(sim::Op::WaveInOpen, mm::MMSYSERR_ALLOCATED);
    Open("");
    auto* box = Find<QMessageBox>("RecordingProblem");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().startsWith("Could not open the input device for recording: "))
        << box->text().toStdString();
}

TEST_F(MainWindowTest, FullWindowKeepsRecordingProblemsInItsLog) {
    sim_->FailNext(sim::Op::WaveInOpen, mm::MMSYSERR_ALLOCATED);
    Open();
    EXPECT_EQ(form_->findChild<QMessageBox*>("RecordingProblem"), nullptr);
}

TEST_F(MainWindowTest, FailedStartIsLoggedAndTheStatusReadsIdle) {
    sim_->FailNext(sim::Op::WaveInOpen, mm::MMSYSERR_ALLOCATED);
    Open();
    const QString log = LogLines().join('\n');
    EXPECT_TRUE(log.startsWith("Could not open the input device for recording: "))
        << log.toStdString();
    EXPECT_EQ(Text("Status"), "Idle");
    // This differs from the plain "Idle" state, in which StopRec is disabled: here the user needs
    // it to end the repeated attempts.
    EXPECT_TRUE(Find<QWidget>("StopRec")->isEnabled()) << "it is tried again until stopped";
    EXPECT_TRUE(Find<QWidget>("StartRec")->isEnabled());
}

TEST_F(MainWindowTest, WithoutAPeakMeterTheGaugeShowsNothing) {
    sim_->SetMixers({});
    Open();
    EXPECT_EQ(Find<QComboBox>("DestSel")->count(), 0);
    EXPECT_EQ(Find<QComboBox>("SourceSel")->count(), 0);
    // A value other than 0 is planted so that the 0 below must have been written by the block.
    Find<QProgressBar>("Gauge1")->setValue(1234);
    Blocks(1);
    EXPECT_EQ(Find<QProgressBar>("Gauge1")->value(), 0);
    EXPECT_EQ(Text("Label5"), " 24.0") << "the block is still shown";
}

// No call into the sound front is made from the capture callback: the peak meter is read when
// the block is shown, so a mixer reopened while recording runs is never walked by two threads.
TEST_F(MainWindowTest, ThePeakIsReadWhenTheBlockIsShownNotInTheCaptureCallback) {
    Open();
    audio::TMixerSettings& mixer = form_->Audio()->Mixer();
    // The fault hits the next read of a mixer control and is then used up. If the capture callback
    // made such a read, it would consume the fault, and GetLinePeak below would succeed. Its
    // failure shows that the fault was still waiting.
    sim_->FailNext(sim::Op::MixerGetControlDetails, sim::SimDriver::SIMERR_FAULT);
    ASSERT_TRUE(sim_->CaptureBlock());
    std::int32_t first = 0;
    std::int32_t second = 0;
    EXPECT_FALSE(mixer.GetLinePeak(1, 0, first, second))
        << "the capture callback read a mixer control";
    ASSERT_TRUE(mixer.LoadMixer(form_->Audio()->MixerDeviceID())) << "reopened while recording";
    // Clears the gauge after the capture, so the peak found below can only have been read while
    // Settle let the block be shown.
    Find<QProgressBar>("Gauge1")->setValue(0);
    ASSERT_TRUE(Settle());
    EXPECT_NEAR(Find<QProgressBar>("Gauge1")->value(), kAmplitude, 2);
}

TEST_F(MainWindowTest, PauseAndPlayThroughButtonsAreOneGroupThatMayBeAllUp) {
    QTemporaryDir spoolDir;  // play-through spools to the current directory
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(spoolDir.path()));
    Open();
    auto* pause = Find<QAbstractButton>("PauseRec");
    auto* playThrough = Find<QAbstractButton>("SpeedButton1");
    playThrough->click();
    EXPECT_TRUE(playThrough->isChecked());
    EXPECT_TRUE(form_->PlayThrough);
    pause->click();
    EXPECT_TRUE(pause->isChecked());
    EXPECT_FALSE(playThrough->isChecked()) << "raised by its group";
    EXPECT_TRUE(form_->PlayThrough) << "raised without running its handler: play-through stays";
    // Taken after both buttons were clicked, so the paused block must leave the count unchanged
    // and the resumed one must raise it by exactly one.
    const auto blocks = form_->BlockHandler().BlockCount();
    Blocks(1);
    EXPECT_EQ(form_->BlockHandler().BlockCount(), blocks) << "a paused recorder delivers nothing";
    pause->click();
    EXPECT_FALSE(pause->isChecked());
    EXPECT_FALSE(playThrough->isChecked()) << "both may be up";
    Blocks(1);
    EXPECT_EQ(form_->BlockHandler().BlockCount(), blocks + 1) << "resumed";
    form_.reset();
    QDir::setCurrent(before);
}

TEST_F(MainWindowTest, TheAboutWindowIsMadeWhenFirstAskedFor) {
    Open("");
    EXPECT_TRUE(form_->findChildren<TAboutWindow*>().empty());
    form_->show();
    Click("SpeedButton2");
    const auto made = form_->findChildren<TAboutWindow*>();
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.front()->isVisible());
    // About() hands out the window that the click made and does not create a second one.
    EXPECT_EQ(&form_->About(), made.front());
}

TEST_F(MainWindowTest, AboutButtonShowsTheOneAboutWindow) {
    Open();
    // The test makes the window itself, as a child of the form, which thus also deletes it. The
    // button must find and show this child instead of making another, and a second click must
    // leave it open, not toggle it.
    auto* about = new TAboutWindow(form_.get());
    EXPECT_FALSE(about->isVisible());
    form_->show();
    Click("SpeedButton2");
    EXPECT_TRUE(about->isVisible());
    Click("SpeedButton2");
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(form_->findChildren<TAboutWindow*>().size(), 1);
    about->findChild<QAbstractButton*>("BitBtn1")->click();
    EXPECT_FALSE(about->isVisible());
    Click("SpeedButton2");
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->findChild<QLabel*>("Label_Wersij")->text(), "версия 1.01");
}

// Reads four bytes at any offset, aligned or not. The caller makes sure that offset + 4 lies
// within the vector; the test below asserts the file size first.
std::uint32_t LittleEndianAt(const std::vector<char>& bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

TEST_F(MainWindowTest, ShutdownQueryFinishesTheLiveFileAndLeavesTheCommandsIdle) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("live.wav").toStdString();
    Open();
    form_->Audio()->Recorder().WriteWaveFile(path, nullptr, nullptr);
    Blocks(3);
    // Ends the session while recording still runs. The sound component is destroyed, so Audio() is
    // null from here on, while the window itself lives on.
    form_->EndSession();
    EXPECT_EQ(form_->Audio(), nullptr);
    EXPECT_FALSE(sim_->InputOpen());
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(bytes.size(), 44u + 3 * 40000);
    // The header's two length fields must be filled in by now. For three blocks the file has 44 +
    // 120000 = 120044 bytes, so the RIFF size at offset 4 is 120036 and the data size at offset 40
    // is 120000.
    EXPECT_EQ(LittleEndianAt(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(LittleEndianAt(bytes, 40), 3u * 40000);

    Click("StopRec");
    Click("StartRec");
    Find<QScrollBar>("TrigLvl")->setValue(10);
    EXPECT_FALSE(sim_->InputOpen()) << "the commands do nothing without the component";
    // The status keeps its old text because neither click reaches code that would change it.
    EXPECT_EQ(Text("Status"), "Recording");
    Find<QCheckBox>("CheckBox_Zap")->click();
    // The full window starts with two decimals, the Checked state, so one click wraps round to
    // Unchecked and none.
    EXPECT_EQ(form_->Counter().Decimals(), 0) << "the readout still works";
}

TEST_F(MainWindowTest, Button2EndsTheApplicationWhileRecording) {
    Open();
    // The click is queued so that it runs inside exec(); a quit requested before the event loop
    // starts would have no effect. Leaving the loop does not stop the recording, which ends only
    // when the window is destroyed.
    QTimer::singleShot(0, form_.get(), [this] { Click("Button2"); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(sim_->InputRunning());
    form_.reset();
    EXPECT_FALSE(sim_->InputOpen()) << "the usual shutdown follows";
}

TEST(HandlerGuard, EscapingExceptionEndsInTheErrorBox) {
    QString shown;
    // Guarded blocks in a modal box, so the code that reads and closes the box must be queued
    // beforehand and runs in the box's own event loop. Without accept() the call below would not
    // return.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            box->accept();
        }
    });
    bool after = false;
    Guarded([] { throw std::runtime_error("Cannot create file \"/x/y.wav\". Permission denied"); });
    // Reached only if Guarded returns normally, that is, if the exception was caught inside it and
    // did not pass on to the caller.
    after = true;
    EXPECT_TRUE(after);
    EXPECT_EQ(shown, "Cannot create file \"/x/y.wav\". Permission denied");
}

}  // namespace
}  // namespace kolebnik::ui
