// The full window with a sound device that stops answering (a sound server that was stopped):
// the commands come back within a bound and the log says why.

#include <QScrollBar>

#include "tests/gui/PanelTestSupport.h"

namespace kolebnik::ui {
namespace {

using testing::DriverText;

// The default simulated mixer's playback volume.
constexpr mm::DWORD kMasterVolume = 1;

class FrozenDeviceTest : public testing::PanelTest {
  protected:
    void TearDown() override {
        sim_->ReleaseHeld();
        PanelTest::TearDown();
    }

    // Until the held call has returned and the driver answers again.
    void Thaw() {
        sim_->ReleaseHeld();
        mm::UINT count = 0;
        for (int round = 0; round < 3000; ++round) {
            if (mm::CountDevices(mm::DeviceKind::Mixer, &count) == mm::MMSYSERR_NOERROR) {
                return;
            }
            Settle();
        }
        FAIL() << "the driver never answered again";
    }
};

// The first move waits out the bound; the next one, while the device still does not answer,
// fails at once with the same words. Once it answers, a move is written again.
TEST_F(FrozenDeviceTest, AMoveOfAVolumeBarSaysTheMixerDidNotRespond) {
    Open();
    const QString notResponding = QString::fromStdString("Volume SetControlError in Mixer: " +
                                                         DriverText(mm::MMSYSERR_NOTRESPONDING));
    auto* left = Find<QScrollBar>("LeftScroll");
    sim_->HoldNext(sim::Op::MixerSetControlDetails);
    left->setValue(40);
    EXPECT_EQ(LogLines().last(), notResponding);
    left->setValue(45);
    EXPECT_EQ(LogLines().last(), notResponding);
    EXPECT_EQ(sim_->HeldCalls(), 1);

    Thaw();
    left->setValue(50);
    EXPECT_EQ(sim_->ControlValues(kMasterVolume)[0], 32767u);
}

TEST_F(FrozenDeviceTest, QuerySaysTheDeviceDidNotRespond) {
    Open();
    Click("StopRec");
    Find<QPlainTextEdit>("Memo1")->setPlainText("before");
    sim_->HoldNext(sim::Op::WaveOutCaps);
    Click("Query");
    EXPECT_EQ(LogLines(),
              (QStringList{
                  "before", "", "", QString::fromStdString(DriverText(mm::MMSYSERR_NOTRESPONDING)),
                  "Sim Mixer", "Mixer devices present: 1. DeviceID 0 has:", "Playback: PCM, ",
                  "Recording: Mic, "}))
        << "the mixer's report is what it read at open";
}

TEST_F(FrozenDeviceTest, StopPlayOfADeviceThatDoesNotAnswerLogsThatPlayingStopped) {
    Open();
    Blocks(2);
    Click("StopRec");
    Click("StartPlay");
    ASSERT_EQ(Text("Status"), "Playing");
    sim_->HoldNext(sim::Op::WaveOutReset);
    Click("StopPlay");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(LogLines().last(),
              QString::fromStdString("Playing stopped: " + DriverText(mm::WAVERR_ABANDONED)));
    EXPECT_EQ(Text("Status"), "Idle");
}

}  // namespace
}  // namespace kolebnik::ui
