// Both windows when their input goes away and comes back (the simulated devices disconnected
// and reconnected, as when a sound server dies and is started again) and when no result comes.
// The window's timers are fired by the test, not waited for.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <string>

#include "platform/sim/SimDriver.h"
#include "tests/gui/PanelTestSupport.h"
#include "ui/Colours.h"
#include "ui/TrendView.h"

namespace kolebnik::ui {
namespace {

constexpr mm::DWORD kMasterVolume = 1;  // of the simulated driver's default mixer

class InputLossTest : public testing::PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        sim_->SetInputSignal(0, sim::Signal::Sine(1000, 16000));
        sim_->SetInputSignal(1, sim::Signal::Sine(1000, 16000));
    }

    QTimer* Timer(const char* name) { return Find<QTimer>(name); }

    // Runs the timer's work now instead of after its interval.
    void Fire(const char* name) {
        QTimer* timer = Timer(name);
        ASSERT_TRUE(timer->isActive()) << name;
        const int interval = timer->interval();
        QSignalSpy fired(timer, &QTimer::timeout);
        timer->setInterval(0);
        ASSERT_TRUE(fired.wait(5000)) << name;
        timer->setInterval(interval);
        ASSERT_TRUE(Settle());
    }

    // Enough blocks for a result (a little over a second of samples).
    void UntilAResult() { Blocks(7); }

    QLabel* Readout() { return Find<QLabel>("ST_Fr"); }
    bool ReadoutGrey() { return TextColour(Readout()) == SystemColour(Readout(), clGrayText); }

    const std::string gone = "The simulated sound device was disconnected";
};

TEST_F(InputLossTest, FullWindowSaysWhyShowsIdleAndResumesWhenTheDeviceIsBack) {
    Open();
    UntilAResult();
    ASSERT_FALSE(ReadoutGrey());
    const QString last = Readout()->text();
    ASSERT_EQ(last, "1000.46") << "the first result since start-up";
    sim_->Disconnect();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(LogLines().last(), QString::fromStdString("Recording stopped: " + gone));
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_TRUE(Find<QWidget>("StartRec")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("StopRec")->isEnabled()) << "to say: do not resume";
    EXPECT_FALSE(Find<QWidget>("PauseRec")->isEnabled());
    EXPECT_TRUE(ReadoutGrey()) << "no longer measured";
    EXPECT_EQ(Readout()->text(), last) << "the full window keeps the last value";
    EXPECT_EQ(form_->findChild<QMessageBox*>("RecordingProblem"), nullptr) << "the log says it";
    EXPECT_EQ(Timer("RetryTimer")->interval(), 2000);

    // Tried quietly while the device stays away.
    const QStringList before = LogLines();
    Fire("RetryTimer");
    Fire("RetryTimer");
    EXPECT_EQ(LogLines(), before);
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_TRUE(Timer("RetryTimer")->isActive());

    sim_->Reconnect();
    Fire("RetryTimer");
    EXPECT_EQ(LogLines().last(), "Recording resumed");
    EXPECT_EQ(LogLines().size(), before.size() + 1);
    EXPECT_FALSE(Timer("RetryTimer")->isActive());
    EXPECT_EQ(Text("Status"), "Recording");
    EXPECT_TRUE(Find<QWidget>("StopRec")->isEnabled());
    EXPECT_TRUE(sim_->InputRunning());
    UntilAResult();
    EXPECT_FALSE(ReadoutGrey()) << "measured again";
    // The simulated input starts its sine anew: nothing from before the gap is counted.
    EXPECT_EQ(Readout()->text(), last) << "the first result since the return";
}

// Sound the device lost while recording goes on is said in the log with how much; the readout
// measures on.
TEST_F(InputLossTest, SoundLostWhileRecordingIsLoggedWithHowMuch) {
    Open();
    UntilAResult();
    sim_->SkipFrames(38400);
    Blocks(1);
    EXPECT_EQ(LogLines().last(), "0.8 s of sound lost (the sound device's buffer overran)");
    EXPECT_EQ(Text("Status"), "Recording");
    // Counter and fine reading start afresh after the gap.
    Blocks(12);
    EXPECT_FALSE(ReadoutGrey());
}

TEST_F(InputLossTest, FullWindowStaysStoppedWhenTheUserStoppedMeanwhile) {
    Open();
    Blocks(2);
    sim_->Disconnect();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Timer("RetryTimer")->isActive());
    sim_->Reconnect();
    Click("StartRec");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Timer("RetryTimer")->isActive()) << "the user took over";
    Click("StopRec");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Timer("RetryTimer")->isActive());
    EXPECT_FALSE(sim_->InputOpen());
    EXPECT_EQ(Text("Status"), "Idle");

    // Lost again, and stopped by the user before the device came back: the mixer alone is
    // tried again, quietly, and opened once the device is back.
    Click("StartRec");
    ASSERT_TRUE(Settle());
    sim_->Disconnect();
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Timer("RetryTimer")->isActive());
    Click("StopRec");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Find<QWidget>("StopRec")->isEnabled());
    const QStringList before = LogLines();
    Fire("RetryTimer");
    EXPECT_EQ(LogLines(), before);
    sim_->Reconnect();
    Fire("RetryTimer");
    EXPECT_EQ(LogLines().mid(before.size()), QStringList{"Mixer reopened"});
    EXPECT_FALSE(Timer("RetryTimer")->isActive());
    EXPECT_FALSE(sim_->InputOpen());
    EXPECT_EQ(Text("Status"), "Idle");
    ASSERT_TRUE(sim_->ChangeControl(kMasterVolume, {32767, 32767}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Find<QScrollBar>("LeftScroll")->value(), 50) << "outside changes followed again";
}

TEST_F(InputLossTest, CompactWindowShowsNoInputWithANoticeAndComesBackByItself) {
    Open("");
    UntilAResult();
    ASSERT_EQ(Readout()->text(), " 1000");
    sim_->Disconnect();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Readout()->text(), "no input");
    EXPECT_TRUE(ReadoutGrey());
    const QString line = QString::fromStdString("Recording stopped: " + gone);
    EXPECT_EQ(Readout()->toolTip().split('\n').first(), line);
    auto* notice = Find<QMessageBox>("RecordingProblem");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(notice->text(), line);
    EXPECT_NE(FaceColour(Find<QWidget>("Shape_1Sek")), clRed) << "no flash";

    // The decimals box does not bring old digits back.
    Find<QAbstractButton>("CheckBox_Zap")->click();
    EXPECT_EQ(Readout()->text(), "no input");

    Fire("RetryTimer");
    EXPECT_EQ(Readout()->text(), "no input");
    sim_->Reconnect();
    Fire("RetryTimer");
    EXPECT_FALSE(Timer("RetryTimer")->isActive());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(Readout()->toolTip().split('\n').first(), "частота");
    EXPECT_NE(Readout()->text(), "no input") << "the last value, greyed, until a new one";
    EXPECT_TRUE(ReadoutGrey());
    UntilAResult();
    EXPECT_FALSE(ReadoutGrey());
    EXPECT_NEAR(Readout()->text().toDouble(), 1000, 1) << Readout()->text().toStdString();
}

// A window started before its device is there waits for it, the mixer included; in the full
// window Stop Record ends the wait for recording.
TEST_F(InputLossTest, AWindowStartedWithoutItsDeviceWaitsForIt) {
    for (const QString argument : {"tq", ""}) {
        SCOPED_TRACE(argument.toStdString());
        sim_->Disconnect();
        Open(argument);
        EXPECT_EQ(Text("Status"), "Idle");
        EXPECT_TRUE(Find<QWidget>("StartRec")->isEnabled());
        EXPECT_TRUE(Find<QWidget>("StopRec")->isEnabled()) << "Stop Record ends the retry";
        EXPECT_TRUE(LogLines().last().startsWith("Could not open the input device for recording: "))
            << LogLines().last().toStdString();
        EXPECT_TRUE(Timer("RetryTimer")->isActive());
        const QStringList before = LogLines();
        Fire("RetryTimer");
        EXPECT_EQ(LogLines(), before) << "quietly";
        sim_->Reconnect();
        Fire("RetryTimer");
        EXPECT_TRUE(sim_->InputRunning());
        EXPECT_EQ(LogLines().mid(before.size()), QStringList{"Recording resumed"});
        EXPECT_FALSE(Timer("RetryTimer")->isActive());
        EXPECT_EQ(Find<QComboBox>("DestSel")->count(), 2) << "the mixer came with the device";
        form_.reset();
    }

    sim_->Disconnect();
    Open();
    Click("StopRec");
    ASSERT_TRUE(Settle());
    sim_->Reconnect();
    Fire("RetryTimer");
    EXPECT_FALSE(sim_->InputOpen()) << "the user stopped it";
    EXPECT_EQ(LogLines().last(), "Mixer reopened");
    EXPECT_FALSE(Timer("RetryTimer")->isActive());
}

// Start Record pressed while the device is away says why and leaves it to the user.
TEST_F(InputLossTest, AFailedStartRecordInTheFullWindowIsNotRetried) {
    Open();
    Click("StopRec");
    sim_->Disconnect();
    ASSERT_TRUE(Settle());
    Click("StartRec");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_TRUE(LogLines().last().startsWith("Could not open the input device for recording: "))
        << LogLines().last().toStdString();
    EXPECT_FALSE(Find<QWidget>("StopRec")->isEnabled());
    sim_->Reconnect();
    Fire("RetryTimer");  // for the mixer, which went with the device
    EXPECT_FALSE(sim_->InputOpen());
    EXPECT_FALSE(Timer("RetryTimer")->isActive());
}

// Fine mode starts its window afresh at a loss, as the counter starts its period: after the
// return the readout measures again, and the trend, which takes a reading a second, has one
// for each second since, none of them across the gap. 14 blocks of 8192 frames end a third of
// a cycle into the 1000 Hz sine, which starts anew on the return: a window across the gap sees
// the jump and has no frequency.
TEST_F(InputLossTest, TheFineReadingStartsAfreshWhenTheDeviceIsBack) {
    form_ = std::make_unique<TMainWindow>("tq", true);
    ASSERT_TRUE(Settle());
    Blocks(14);
    // made with the first fine reading
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form_->findChild<TTrendView*>("TrendView") != nullptr; }, 30000));
    const auto& points = Find<TTrendView>("TrendView")->Points();
    const auto pointsReach = [&](std::size_t count) {
        return QTest::qWaitFor([&] { return points.size() >= count; }, 30000);
    };
    ASSERT_TRUE(pointsReach(2));
    sim_->Disconnect();
    ASSERT_TRUE(Settle());
    sim_->Reconnect();
    Fire("RetryTimer");
    ASSERT_EQ(LogLines().last(), "Recording resumed");
    const std::size_t before = points.size();

    Blocks(14);
    ASSERT_TRUE(pointsReach(before + 2));
    for (std::size_t k = before; k < points.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(points[k].Seconds, points[k - 1].Seconds + 1.0) << "a second without a reading";
        EXPECT_NEAR(points[k].FrequencyHz, 1000.0, 1e-3);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ReadoutGrey(); }, 30000)) << "measured again";
    EXPECT_EQ(Readout()->text(), "1000.000");
}

TEST_F(InputLossTest, AReadoutWithoutNewResultsTurnsStale) {
    for (const QString argument : {"tq", ""}) {
        SCOPED_TRACE(argument.toStdString());
        Open(argument);
        UntilAResult();
        ASSERT_FALSE(ReadoutGrey());
        EXPECT_TRUE(Timer("StaleTimer")->isActive());
        EXPECT_EQ(Timer("StaleTimer")->interval(), 3000);
        const QString shown = Readout()->text();
        Fire("StaleTimer");
        EXPECT_TRUE(ReadoutGrey());
        EXPECT_EQ(Readout()->text(), shown);
        EXPECT_EQ(Text("Status"), argument == "tq" ? "Recording" : Text("Status"));
        UntilAResult();
        EXPECT_FALSE(ReadoutGrey()) << "a new result is live again";
        form_.reset();
    }
}

// The mixer's handle died with the device: once it is back, outside changes reach the bars
// again and a move of a bar reaches the device.
TEST_F(InputLossTest, TheMixerIsOpenedAgainWhenTheDeviceIsBack) {
    Open();
    Blocks(2);
    sim_->Disconnect();
    ASSERT_TRUE(Settle());
    const QStringList before = LogLines();
    Find<QScrollBar>("LeftScroll")->setValue(60);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(LogLines().mid(before.size()),
              (QStringList{QString::fromStdString("Volume SetControlError in Mixer: " + gone),
                           "The mixer did not open again: No mixer device is present"}));

    sim_->Reconnect();
    Fire("RetryTimer");
    ASSERT_TRUE(sim_->ChangeControl(kMasterVolume, {32767, 32767}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Find<QScrollBar>("LeftScroll")->value(), 50);
    EXPECT_EQ(Find<QScrollBar>("RightScroll")->value(), 50);
    const QStringList back = LogLines();
    Find<QScrollBar>("LeftScroll")->setValue(75);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(LogLines(), back);
    EXPECT_EQ(sim_->ControlValues(kMasterVolume).front(), 16384u);
}

// The device went away while recording was stopped: no recording loss tells of it, so the
// mixer's own does, and the mixer is tried again until it opens.
TEST_F(InputLossTest, AMixerLostWhileRecordingWasStoppedIsSaidAndOpenedAgain) {
    Open();
    Click("StopRec");
    ASSERT_TRUE(Settle());
    sim_->Disconnect();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(LogLines().last(), "The mixer's device went away: it is tried again every 2 s");
    EXPECT_TRUE(Timer("RetryTimer")->isActive());
    EXPECT_FALSE(Find<QWidget>("StopRec")->isEnabled()) << "recording is not resumed";
    const QStringList before = LogLines();
    Fire("RetryTimer");
    EXPECT_EQ(LogLines(), before) << "quietly";
    sim_->Reconnect();
    Fire("RetryTimer");
    EXPECT_EQ(LogLines().mid(before.size()), QStringList{"Mixer reopened"});
    EXPECT_FALSE(Timer("RetryTimer")->isActive());
    EXPECT_FALSE(sim_->InputOpen());
    ASSERT_TRUE(sim_->ChangeControl(kMasterVolume, {32767, 32767}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Find<QScrollBar>("LeftScroll")->value(), 50) << "outside changes followed again";
    Find<QScrollBar>("LeftScroll")->setValue(75);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(sim_->ControlValues(kMasterVolume).front(), 16384u);
    EXPECT_EQ(LogLines().size(), before.size() + 1);
}

}  // namespace
}  // namespace kolebnik::ui
