// The recorder on the simulated driver's manual clock: its callback runs on
// the test thread inside CaptureBlock / ReturnHead, and the hand-back posts
// are handled by HandlePosts.

#include <atomic>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>

#include "tests/audio/AudioPeer.h"
#include "tests/audio/AudioTestSupport.h"

namespace kolebnik::audio {
namespace {

using testing::ExpectFinished;
using testing::LE16;
using testing::SimAudioTest;
using testing::TempFile;

// A copy of one OnRecord call. The bytes are copied because the same ring buffer is filled again
// four blocks later, so lp and rp are good only for comparing addresses afterwards. For a block
// that is not split, rp is null and right is empty.
struct Delivery {
    const void* lp;
    const void* rp;
    std::uint16_t size;
    std::vector<std::uint8_t> left;
    std::vector<std::uint8_t> right;
};

// Wires the owner's callbacks to two lists, so a test drives the simulated driver and then looks
// at what arrived. Blocks land in delivered while the driver captures. Buffers go back to the
// driver only when HandlePosts runs, so a test decides how long the recorder goes without them.
class RecorderTest : public SimAudioTest {
  protected:
    RecorderTest() {
        audio->OnRecord = [this](const TRecordedBlock& block) {
            EXPECT_EQ(block.Format, recorder().WaveFormat());
            const auto* l = static_cast<const std::uint8_t*>(block.Left);
            const auto* r = static_cast<const std::uint8_t*>(block.Right);
            // Size counts the bytes behind each pointer, not both together: a split block of 40000
            // bytes arrives as Left and Right with a Size of 20000, so the same count bounds both
            // copies.
            const std::uint16_t size = block.Size;
            delivered.push_back(
                {block.Left,
                 block.Right,
                 size,
                 {l, l + size},
                 r ? std::vector<std::uint8_t>(r, r + size) : std::vector<std::uint8_t>{}});
        };
        audio->OnRecordStopped = [this](const std::string& reason) {
            EXPECT_FALSE(recorder().DeviceOpen()) << "told once it has stopped";
            stops.push_back(reason);
        };
        // 16-bit stereo, 100 frames: 400-byte blocks.
        UseFormat(TBPS::_16, TChannels::Stereo, 100);
    }

    TRecorder& recorder() { return audio->Recorder(); }

    void Signal(std::vector<std::int16_t> left, std::vector<std::int16_t> right) {
        sim->SetInputSignal(0, sim::Signal::Custom(std::move(left)));
        sim->SetInputSignal(1, sim::Signal::Custom(std::move(right)));
    }
    // A custom signal repeats its values, so a single sample gives a constant level on both
    // channels.
    void Signal(std::int16_t both) { Signal({both}, {both}); }

    // Captures and hands back n blocks.
    void Record(int n) {
        // Handling the posts after each block returns its buffer to the driver, which is why n may
        // exceed the four buffers of the ring. A failed ASSERT leaves only this helper; the
        // calling test runs on.
        for (int k = 0; k < n; ++k) {
            ASSERT_TRUE(sim->CaptureBlock()) << "block " << k;
            HandlePosts();
        }
    }

    std::string DriverText(mm::MMRESULT code) {
        // The zero fill leaves an empty string if the lookup writes nothing. Tests check for that
        // where an empty text would let a comparison pass without proving anything.
        char text[512] = {};
        mm::waveInGetErrorTextA(code, text, 255);
        return text;
    }

    std::vector<Delivery> delivered;
    std::vector<std::string> stops;  // the reasons of OnRecordStopped, in order
};

TEST_F(RecorderTest, StartQueuesFourHeadersAndBlocksComeInRingOrder) {
    ASSERT_TRUE(recorder().Start());
    EXPECT_TRUE(sim->InputRunning());
    // The head index is the next buffer to queue and the tail the next one to come back. Four
    // queued buffers bring the head round from 3 to 0; Open alone queues one and leaves it at 1.
    EXPECT_EQ(TAudioPeer::HeadIndex(recorder()), 0);
    EXPECT_EQ(TAudioPeer::TailIndex(recorder()), 0);
    const mm::WAVEFORMATEX format = sim->LastInputFormat();
    EXPECT_EQ(std::memcmp(&format, recorder().WaveFormat(), sizeof format), 0);

    // No posts are handled in this loop, so no buffer goes back and the fifth capture has nothing
    // to fill. After HandlePosts the two further blocks use buffers 0 and 1 again: k = 4 gives 4 %
    // 4 = 0.
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(sim->CaptureBlock());
    }
    EXPECT_FALSE(sim->CaptureBlock()) << "all four were queued, no more";
    HandlePosts();
    Record(2);
    ASSERT_EQ(delivered.size(), 6u);
    for (std::size_t k = 0; k < delivered.size(); ++k) {
        EXPECT_EQ(delivered[k].lp, TAudioPeer::Buffers(recorder())[k % 4].get()) << k;
        EXPECT_EQ(delivered[k].rp, nullptr);
        EXPECT_EQ(delivered[k].size, 400);
    }
}

TEST_F(RecorderTest, OpenAloneQueuesOneAndStartsNoInput) {
    ASSERT_TRUE(recorder().Open());
    EXPECT_TRUE(sim->InputOpen());
    EXPECT_FALSE(sim->InputRunning());
    EXPECT_EQ(TAudioPeer::HeadIndex(recorder()), 1);
    EXPECT_TRUE(TAudioPeer::Active(recorder()));
    ASSERT_TRUE(recorder().Close());
    EXPECT_FALSE(sim->InputOpen());
    EXPECT_FALSE(TAudioPeer::Active(recorder())) << "cleared by the close notification";

    // Start on an open recorder queues the other three.
    ASSERT_TRUE(recorder().Open());
    ASSERT_TRUE(recorder().Start());
    // One buffer queued by Open and three by Start make four. A fifth successful capture would
    // mean that Start had queued the whole ring on top of the one already there.
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(sim->CaptureBlock());
    }
    EXPECT_FALSE(sim->CaptureBlock());
}

TEST_F(RecorderTest, StartOnARunningRecorderSucceedsAtOnce) {
    ASSERT_TRUE(recorder().Start());
    // The block is captured but its buffer not yet handed back, so the second Start meets a ring
    // with one buffer out. It must leave the queue alone: this block and the five below make
    // exactly six deliveries.
    ASSERT_TRUE(sim->CaptureBlock());
    // A marker text: whatever the second Start wrote as a message, even while returning true,
    // would replace it.
    audio->SetErrorMsg("untouched");
    EXPECT_TRUE(recorder().Start());
    EXPECT_EQ(audio->ErrorMsg(), "untouched");
    HandlePosts();
    Record(5);
    EXPECT_EQ(delivered.size(), 6u);
    EXPECT_TRUE(sim->InputRunning());
}

// Closing what is closed counts as success but still leaves a message. Stop does more than Close:
// a live file begun while the device is closed is finished by it, here with no sound data.
TEST_F(RecorderTest, CloseAndStopWhenClosed) {
    EXPECT_TRUE(recorder().Close());
    EXPECT_EQ(audio->ErrorMsg(), "Recorder already closed");
    audio->SetErrorMsg({});
    TempFile file("live");
    recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
    EXPECT_TRUE(recorder().Stop());
    EXPECT_EQ(audio->ErrorMsg(), "Recorder already closed");
    EXPECT_FALSE(recorder().ToFile());
    ExpectFinished(file.Bytes(), 0);
}

enum class Call { Open, Start, Close };

// One driver call made to fail during one recorder call, with the message and the device state
// that must follow.
struct FailureRow {
    const char* name;
    sim::Op op;
    // How many calls of op succeed before the failing one. Start on a closed recorder queues four
    // buffers, so a skip of 2 on WaveInAddBuffer lets two through and refuses the third.
    int skip;
    Call call;
    std::string message;  // the driver's text follows it directly when driverText
    bool driverText;
    // A failed Open or Start cleans up and ends closed. A failed Close leaves the device open, so
    // that it can be tried again.
    bool openAfter;
};

class RecorderFailureTest : public RecorderTest,
                            public ::testing::WithParamInterface<FailureRow> {};

TEST_P(RecorderFailureTest, ReportsTheFailureAndEndsInItsState) {
    const FailureRow& row = GetParam();
    constexpr mm::MMRESULT code = sim::SimDriver::SIMERR_FAULT;
    // The Close rows need a running device, and it has to run before the failure is armed;
    // otherwise Start could be the one to meet it.
    if (row.call == Call::Close) {
        ASSERT_TRUE(recorder().Start());
    }
    sim->FailNext(row.op, code, row.skip);
    // Starts as true so that a row whose call matched no case would fail the check below instead
    // of passing by default.
    bool result = true;
    switch (row.call) {
        case Call::Open:
            result = recorder().Open();
            break;
        case Call::Start:
            result = recorder().Start();
            break;
        case Call::Close:
            result = recorder().Close();
            break;
    }
    EXPECT_FALSE(result);
    const std::string text = DriverText(code);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(audio->ErrorMsg(), row.driverText ? row.message + text : row.message);
    // The recorder's own view and the driver's must agree after an ordinary failure. They differ
    // only where a driver call is held and does not return, as in the tests with HoldNext.
    EXPECT_EQ(recorder().DeviceOpen(), row.openAfter);
    EXPECT_EQ(sim->InputOpen(), row.openAfter);
    // Whatever state it is left in, the recorder closes and records again.
    recorder().Stop();
    // The armed failure was used up by the call under test, so this Stop gets through even for
    // rows that left the device open. For rows already closed it changes nothing.
    EXPECT_FALSE(sim->InputOpen());
    ASSERT_TRUE(recorder().Start()) << audio->ErrorMsg();
    // Five blocks are one more than the ring holds, so the hand-back must work again too, not just
    // the start.
    Record(5);
}

// Each row's name becomes part of a test name, so it has to be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecorderFailureTest,
    ::testing::Values(FailureRow{"OpenRefused", sim::Op::WaveInOpen, 0, Call::Open,
                                 "Could not open the input device for recording: ", true, false},
                      FailureRow{"PrepareRefused", sim::Op::WaveInPrepare, 2, Call::Open,
                                 "Error preparing header for recording: ", true, false},
                      FailureRow{"FirstAddRefused", sim::Op::WaveInAddBuffer, 0, Call::Open,
                                 "Error adding next input buffer", false, false},
                      FailureRow{"StartRefused", sim::Op::WaveInStart, 0, Call::Start,
                                 "Error starting wave record: ", true, false},
                      FailureRow{"AddOfStartRefused", sim::Op::WaveInAddBuffer, 2, Call::Start,
                                 "Error adding next input buffer", false, false},
                      FailureRow{"ResetRefused", sim::Op::WaveInReset, 0, Call::Close,
                                 "Error in waveInReset", false, true},
                      FailureRow{"UnprepareRefused", sim::Op::WaveInUnprepare, 1, Call::Close,
                                 "Error in waveInUnprepareHeader ", true, true},
                      FailureRow{"CloseRefused", sim::Op::WaveInClose, 0, Call::Close,
                                 "Error closing input device", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both failures are armed at once. The refused start makes the recorder close the device, the
// reset in that close fails as well, and the later message overwrites the earlier one. The device
// stays open, and the last Close succeeds because both failures are spent.
TEST_F(RecorderTest, FailedCleanUpCloseReplacesTheStartMessage) {
    sim->FailNext(sim::Op::WaveInStart, sim::SimDriver::SIMERR_FAULT);
    sim->FailNext(sim::Op::WaveInReset, sim::SimDriver::SIMERR_FAULT);
    EXPECT_FALSE(recorder().Start());
    EXPECT_EQ(audio->ErrorMsg(), "Error in waveInReset");
    EXPECT_TRUE(recorder().DeviceOpen());
    EXPECT_TRUE(recorder().Close());
}

TEST_F(RecorderTest, AStartThatDoesNotAnswerFailsClosedAndSaysSo) {
    // A held call does not return until ReleaseHeld. Start gives up waiting, reports the abandoned
    // code and counts the device as closed, although the driver is still busy with it.
    sim->HoldNext(sim::Op::WaveInStart);
    EXPECT_FALSE(recorder().Start());
    EXPECT_EQ(audio->ErrorMsg(), "Error starting wave record: " + DriverText(mm::WAVERR_ABANDONED));
    EXPECT_FALSE(recorder().DeviceOpen());
    sim->ReleaseHeld();
    // The abandoned device is closed only once the held call has come back, and messages must be
    // pumped for that. The next Start waits for it, so that it opens a device nobody holds.
    ASSERT_TRUE(testing::PumpUntil([&] { return !sim->InputOpen(); }));
    ASSERT_TRUE(recorder().Start()) << audio->ErrorMsg();
    Record(2);
}

TEST_F(RecorderTest, StopOfADeviceThatDoesNotAnswerFinishesTheLiveFileAndClosesAllTheSame) {
    TempFile file("live");
    ASSERT_TRUE(recorder().Start());
    recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
    Record(2);
    sim->HoldNext(sim::Op::WaveInReset);
    // Stop returns false because the device did not answer, yet it finishes the file with both
    // blocks, 800 bytes, and gives the device up. A user's recording must not depend on a driver
    // that hangs.
    EXPECT_FALSE(recorder().Stop());
    EXPECT_EQ(audio->ErrorMsg(), "Recording stopped: " + DriverText(mm::WAVERR_ABANDONED));
    EXPECT_FALSE(recorder().DeviceOpen());
    ExpectFinished(file.Bytes(), 2 * 400);
    EXPECT_TRUE(sim->InputOpen()) << "the driver still holds it";

    sim->ReleaseHeld();
    ASSERT_TRUE(testing::PumpUntil([&] { return !sim->InputOpen(); }));
    ASSERT_TRUE(recorder().Start()) << audio->ErrorMsg();
    Record(2);
}

TEST_F(RecorderTest, AReformatThatCannotStopTheDeviceEndsTheRecordingAndSaysSo) {
    ASSERT_TRUE(recorder().Start());
    sim->HoldNext(sim::Op::WaveInReset);
    EXPECT_FALSE(recorder().Reformat(TChannels::Mono, 8000, TBPS::_8, false));
    EXPECT_FALSE(recorder().DeviceOpen());
    // Here the owner gets the whole error message as the reason. When the device itself ends the
    // recording, the reason is only the part after "Recording stopped: ".
    EXPECT_EQ(stops, std::vector<std::string>{audio->ErrorMsg()});
    sim->ReleaseHeld();
    EXPECT_TRUE(testing::PumpUntil([&] { return !sim->InputOpen(); }));
}

struct TriggerRow {
    TBPS bits;
    std::uint16_t level;
    std::int16_t sample;  // 16-bit scale; an 8-bit device hears (sample >> 8) + 128
    bool delivered;
};

// At 16 bits the level is reinterpreted as signed: 40000 becomes 40000 - 65536 = -25536, so a
// sample of -25536 opens the gate and -25537 does not. At 8 bits the unsigned byte is compared
// with the full level: sample 0 is heard as 128, which reaches 128 but not 129, and 32767 is heard
// as 127 + 128 = 255. A level of 300 is not cut down to a byte, so it stays out of reach.
TEST_F(RecorderTest, TriggerGateComparesSignedSamples) {
    const TriggerRow rows[] = {
        {TBPS::_16, 0, -100, false},      {TBPS::_16, 0, 0, true},
        {TBPS::_16, 200, 199, false},     {TBPS::_16, 200, 200, true},
        {TBPS::_16, 32768, -32768, true},  // the level compares as -32768
        {TBPS::_16, 40000, -25536, true}, {TBPS::_16, 40000, -25537, false},
        {TBPS::_8, 300, 32767, false},  // no byte reaches 300
        {TBPS::_8, 128, 0, true},         {TBPS::_8, 129, 0, false},
        {TBPS::_8, 255, 32767, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << (row.bits == TBPS::_16 ? 16 : 8) << " bits, level "
                                          << row.level << ", sample " << row.sample);
        UseFormat(row.bits, TChannels::Stereo, 100);
        recorder().SetTrigLevel(row.level);
        // Once open, the gate lets blocks through without looking at them, so it is shut before
        // each row; otherwise a row could pass on what an earlier one opened.
        recorder().SetTriggered(false);
        Signal(row.sample);
        delivered.clear();
        ASSERT_TRUE(recorder().Start());
        Record(6);  // handed back either way: recording continues
        EXPECT_EQ(delivered.size(), row.delivered ? 6u : 0u);
        EXPECT_EQ(recorder().Triggered(), row.delivered);
        ASSERT_TRUE(recorder().Stop());
    }
}

TEST_F(RecorderTest, GateHoldsBlocksBackFromTheLiveFileUntilItOpens) {
    TempFile file("live");
    recorder().SetTrigLevel(0);
    Signal(-100);
    ASSERT_TRUE(recorder().Start());
    recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
    Record(2);
    EXPECT_TRUE(delivered.empty());

    // Every sample is scanned: a right-channel sample opens it too.
    Signal({-100}, {-100, -100, 7});
    // The 7 is the third value of the right channel only, so a scan of the first frame or of the
    // left channel alone would miss it. The block is delivered whole, including the samples before
    // the 7.
    Record(1);
    EXPECT_EQ(delivered.size(), 1u);
    // Once open, later blocks pass without a scan.
    Signal(-100);
    Record(2);
    EXPECT_EQ(delivered.size(), 3u);
    // The owner re-arms it.
    recorder().SetTriggered(false);
    Record(1);
    EXPECT_EQ(delivered.size(), 3u);
    ASSERT_TRUE(recorder().Stop());
    // Six blocks were captured and three delivered. The file holds the same three, 1200 bytes, so
    // gate and file never disagree about a block.
    ExpectFinished(file.Bytes(), 3 * 400);
}

TEST_F(RecorderTest, SplitBlockArrivesAsTwoChannelsAndTheFileGetsItInterleaved) {
    TempFile file("live");
    // The stored values give split 16-bit stereo in blocks of 10000 frames: 20000 bytes for each
    // channel and 40000 in the file.
    ApplyMainWindowStoredValues(*audio);
    recorder().SetTrigLevel(0);
    Signal({1000, 1001, 1002, 1003}, {-5, -6});
    ASSERT_TRUE(recorder().Start());
    recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
    ASSERT_TRUE(sim->CaptureBlock());
    // No posts have been handled yet: delivery happens inside the driver's callback, and only the
    // return of the buffer waits for HandlePosts.
    ASSERT_EQ(delivered.size(), 1u);
    const Delivery& d = delivered[0];
    EXPECT_EQ(d.size, 20000);
    // The left channel is packed at the front of the capture buffer itself and the right goes to
    // the half buffer of the same index. The buffer therefore no longer holds the interleaved
    // block the file needs, which makes the order of splitting and writing matter.
    EXPECT_EQ(d.lp, TAudioPeer::Buffers(recorder())[0].get());
    EXPECT_EQ(d.rp, TAudioPeer::HalfBuffers(recorder())[0].get());
    // The patterns have different lengths, four and two, so swapped or shifted channels show up.
    // Sample 5, for instance, is 1001 on the left and -6 on the right.
    for (std::size_t k = 0; k < 10000; ++k) {
        ASSERT_EQ(static_cast<std::int16_t>(LE16(d.left, 2 * k)), 1000 + static_cast<int>(k % 4))
            << k;
        ASSERT_EQ(static_cast<std::int16_t>(LE16(d.right, 2 * k)), -5 - static_cast<int>(k % 2))
            << k;
    }
    ASSERT_TRUE(recorder().Stop());
    const auto bytes = file.Bytes();
    ExpectFinished(bytes, 40000);
    for (std::size_t k = 0; k < 10000; ++k) {
        // Sound starts after a 44-byte header and a frame takes 4 bytes, left first: frame 1 has
        // its left sample at 48 and its right one at 50.
        ASSERT_EQ(static_cast<std::int16_t>(LE16(bytes, 44 + 4 * k)),
                  1000 + static_cast<int>(k % 4));
        ASSERT_EQ(static_cast<std::int16_t>(LE16(bytes, 46 + 4 * k)), -5 - static_cast<int>(k % 2));
    }
}

TEST_F(RecorderTest, EightBitSplitSeparatesBytes) {
    UseFormat(TBPS::_8, TChannels::Stereo, 10);
    recorder().SetSplitChannels(true);
    // An 8-bit device hears (sample >> 8) + 128: 0x1000 gives 0x10 + 0x80 = 0x90, and -0x1000
    // gives -16 + 128 = 112, which is 0x70.
    Signal({0x1000, 0x2000}, {-0x1000});  // bytes 0x90, 0xA0 and 0x70
    ASSERT_TRUE(recorder().Start());
    ASSERT_TRUE(sim->CaptureBlock());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].size, 10);
    EXPECT_EQ(delivered[0].left, (std::vector<std::uint8_t>{0x90, 0xA0, 0x90, 0xA0, 0x90, 0xA0,
                                                            0x90, 0xA0, 0x90, 0xA0}));
    EXPECT_EQ(delivered[0].right, std::vector<std::uint8_t>(10, 0x70));
}

TEST_F(RecorderTest, PauseHandsBlocksBackUnexamined) {
    recorder().Pause();
    EXPECT_FALSE(recorder().Paused()) << "closed: nothing happens";

    TempFile file("live");
    Signal(500);
    ASSERT_TRUE(recorder().Start());
    recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
    recorder().Pause();
    // Six blocks exceed the ring, so paused blocks must still be handed back; a pause that kept
    // its buffers would fail at the fifth.
    Record(6);
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(recorder().Triggered()) << "the trigger did not look";

    // Pause survives a stop and the next start.
    ASSERT_TRUE(recorder().Stop());
    ASSERT_TRUE(recorder().Start());
    Record(1);
    EXPECT_TRUE(delivered.empty());
    recorder().Resume();
    Record(1);
    EXPECT_EQ(delivered.size(), 1u);
    ASSERT_TRUE(recorder().Stop());
    // The paused blocks were never written, and the first Stop finished the file, so the block
    // delivered after Resume is not in it either.
    ExpectFinished(file.Bytes(), 0);
}

TEST_F(RecorderTest, EmptyBlockIsDeliveredButNotHandedBack) {
    // An empty block has no sample that could open the gate, so the gate is opened by hand for the
    // block to reach the owner.
    recorder().SetTriggered(true);
    ASSERT_TRUE(recorder().Start());
    ASSERT_TRUE(sim->ReturnHead());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].size, 0);
    // The tail stays on the empty buffer. The capture below fills the next one, but the recorder
    // still looks at index 0 and reads a size of 0 again.
    EXPECT_EQ(TAudioPeer::TailIndex(recorder()), 0);

    // Until the UI thread has seen it, every later block reads the same empty
    // header again.
    ASSERT_TRUE(sim->CaptureBlock());
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].size, 0);
    EXPECT_EQ(TAudioPeer::TailIndex(recorder()), 0);

    // Then recording ends, and the owner hears why.
    HandlePosts();
    EXPECT_FALSE(sim->InputOpen());
    EXPECT_EQ(stops, std::vector<std::string>{"the input device returned an empty buffer"});
    EXPECT_EQ(audio->ErrorMsg(), "Recording stopped: the input device returned an empty buffer");
}

// However recording ends by itself, the owner is told once, with the driver's
// words, and the device is closed. `lose` runs while recording, after two
// blocks went through.
TEST_F(RecorderTest, EveryUnaskedEndReachesTheOwner) {
    const std::string fault = DriverText(sim::SimDriver::SIMERR_FAULT);
    const std::string gone = DriverText(sim::SimDriver::SIMERR_DISCONNECTED);
    ASSERT_FALSE(gone.empty());
    struct Case {
        const char* name;
        std::function<void()> lose;
        std::string reason;
        // Two blocks are recorded before the loss. With the gate open and no pause, one more
        // delivery follows, be it a full, partly filled or empty block, which makes three. A pause
        // or a shut gate keeps that one back, so the count stays at two.
        std::size_t delivered;  // blocks delivered in all
    };
    const Case cases[] = {
        {"hand-back refused",
         [&] {
             ASSERT_TRUE(sim->CaptureBlock());
             // Armed after the capture, so the failing call is the hand-back made when the posts
             // are handled after lose returns.
             sim->FailNext(sim::Op::WaveInAddBuffer, sim::SimDriver::SIMERR_FAULT);
         },
         fault, 3},
        {"device gone, head partly filled",
         [&] {
             sim->CaptureBytes(100);
             sim->Disconnect();
         },
         gone, 3},
        {"device gone, head empty", [&] { sim->Disconnect(); }, gone, 3},
        {"device gone while paused",
         [&] {
             recorder().Pause();
             sim->Disconnect();
         },
         gone, 2},
        {"device gone before the gate opened",
         [&] {
             // The signal is a constant 1000, far below 30000, so the gate stays shut through the
             // loss.
             recorder().SetTrigLevel(30000);
             recorder().SetTriggered(false);
             sim->Disconnect();
         },
         gone, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the device gone, the gate shut or lists filled, so all of
        // it is put back before each start.
        sim->Reconnect();
        delivered.clear();
        stops.clear();
        recorder().SetTrigLevel(0);
        recorder().SetTriggered(true);
        Signal(1000);
        ASSERT_TRUE(recorder().Start()) << audio->ErrorMsg();
        recorder().Resume();  // a pause outlives a stop
        Record(2);
        c.lose();
        HandlePosts();
        EXPECT_EQ(stops, std::vector<std::string>{c.reason});
        EXPECT_FALSE(sim->InputOpen());
        EXPECT_EQ(delivered.size(), c.delivered);
        // Posts still on their way from the lost device must not lead to a second report.
        HandlePosts();
        EXPECT_EQ(stops.size(), 1u) << "told once";
    }
}

TEST_F(RecorderTest, StopsAskedForAreNotReported) {
    ASSERT_TRUE(recorder().Start());
    Record(1);
    ASSERT_TRUE(recorder().Stop());
    sim->FailNext(sim::Op::WaveInStart, sim::SimDriver::SIMERR_FAULT);
    EXPECT_FALSE(recorder().Start()) << "a failed start is its own answer";
    // A report to the owner could still be waiting as a post, so the posts are handled before the
    // list is checked.
    HandlePosts();
    EXPECT_TRUE(stops.empty());
}

// The device back, a new start records as before; what the lost device had
// left in the queue does not come back.
TEST_F(RecorderTest, RecordsAgainOnceTheDeviceIsBack) {
    ASSERT_TRUE(recorder().Start());
    Record(2);
    sim->Disconnect();
    HandlePosts();
    ASSERT_EQ(stops.size(), 1u);

    // This failed start speaks through its return value and message only; the count of stops is
    // still 1 at the end of the test.
    EXPECT_FALSE(recorder().Start()) << "still gone";
    EXPECT_EQ(audio->ErrorMsg(), "Could not open the input device for recording: " +
                                     DriverText(sim::SimDriver::SIMERR_DISCONNECTED));
    sim->Reconnect();
    delivered.clear();
    ASSERT_TRUE(recorder().Start()) << audio->ErrorMsg();
    Record(5);
    // Exactly five: a buffer or hand-back left over from the lost device would add a delivery or
    // use up a place in the queue.
    EXPECT_EQ(delivered.size(), 5u);
    EXPECT_EQ(stops.size(), 1u);
}

// The time by which the live file's recorder tells how long its input was away; blocks of
// 0.1 s (100 frames at 1000 Hz) move it on as they are captured.
std::chrono::steady_clock::time_point fakeNow;
// Handed to the recorder by address, so the time it returns lives in a namespace variable. It
// moves only when a test moves it, which makes the expected seconds exact.
std::chrono::steady_clock::time_point FakeClock() {
    return fakeNow;
}

// Adds a live file, a clock set by hand and the list of gap lines. Everything is counted in blocks
// of 100 frames at 1000 Hz: 0.1 s and 400 bytes each.
class LiveFileAcrossALossTest : public RecorderTest {
  protected:
    LiveFileAcrossALossTest() {
        UseFormat(TBPS::_16, TChannels::Stereo, 100, 1000);
        TAudioPeer::SetClock(recorder(), &FakeClock);
        // The variable outlives each test, so it is set back to zero for the next one.
        fakeNow = {};
        audio->OnLiveFileGap = [this](const std::string& line) { gaps.push_back(line); };
    }
    void CaptureTimed() {
        // The clock moves before the capture, so the callback sees the time at which the block
        // ends.
        fakeNow += std::chrono::milliseconds(100);
        ASSERT_TRUE(sim->CaptureBlock());
    }
    void RecordTimed(int n) {
        for (int k = 0; k < n; ++k) {
            CaptureTimed();
            HandlePosts();
        }
    }
    // Records 5.0 s into the live file, of which `lose` takes the last block, and loses the
    // input.
    void RecordAndLose(const std::function<void()>& lose) {
        ASSERT_TRUE(recorder().Start());
        recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
        // These 49 blocks and the one recorded by lose make 50, which is 5.0 s or 20000 bytes. The
        // check on stops below expects the list to be empty beforehand.
        RecordTimed(49);
        lose();
        HandlePosts();
        ASSERT_EQ(stops.size(), 1u);
    }

    TempFile file{"live"};
    std::vector<std::string> gaps;
};

struct LossRow {
    const char* name;
    bool refuseHandBack;  // else the device goes away
};

class LiveFileLossTest : public LiveFileAcrossALossTest,
                         public ::testing::WithParamInterface<LossRow> {};

// The input lost and back 2.3 s later: the live file stays open and whole on the disk meanwhile,
// goes on with the sound after the return, and the owner hears how much is missing and where.
TEST_P(LiveFileLossTest, TheLiveFileGoesOnAfterTheReturnAndSaysWhatIsMissing) {
    RecordAndLose([this] {
        if (GetParam().refuseHandBack) {
            // No posts are handled between this capture and the armed failure, so the hand-back
            // that is refused belongs to the 50th block. Both kinds of loss thus happen with the
            // clock at 5.0 s.
            CaptureTimed();
            sim->FailNext(sim::Op::WaveInAddBuffer, sim::SimDriver::SIMERR_FAULT);
        } else {
            RecordTimed(1);
            sim->Disconnect();
        }
    });
    EXPECT_FALSE(recorder().DeviceOpen());
    // An unasked end keeps the live file, whereas Stop finishes it. Its header already gives the
    // right sizes, so the file can be read whole while the input is away.
    EXPECT_TRUE(recorder().ToFile());
    ExpectFinished(file.Bytes(), 50 * 400);
    fakeNow += std::chrono::seconds(1);
    if (!GetParam().refuseHandBack) {
        // A start that fails in the meantime must neither finish the file nor restart the
        // measuring: the gap is still 1.0 + 1.3 = 2.3 s.
        EXPECT_FALSE(recorder().Start()) << "still gone";
    }
    HandlePosts();
    EXPECT_TRUE(gaps.empty());

    sim->Reconnect();
    fakeNow += std::chrono::milliseconds(1300);
    ASSERT_TRUE(recorder().Start()) << audio->ErrorMsg();
    RecordTimed(5);
    EXPECT_EQ(gaps,
              std::vector<std::string>{"Live file: 2.3 s missing at 5.0 s, the input was lost"});
    ASSERT_TRUE(recorder().Stop());
    // 50 blocks before and 5 after: the missing time is only told, not filled with silence.
    ExpectFinished(file.Bytes(), 55 * 400);
    EXPECT_EQ(gaps.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Losses, LiveFileLossTest,
                         ::testing::Values(LossRow{"DeviceGone", false},
                                           LossRow{"HandBackRefused", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the input is away, Stop Record, a new file or a change of format finishes the kept file:
// what comes after the return goes elsewhere, and nothing is said missing from it.
TEST_F(LiveFileAcrossALossTest, AStopANewFileOrAFormatChangeWhileTheInputIsAwayFinishesIt) {
    struct Row {
        const char* name;
        std::function<void()> finish;
    };
    TempFile next("next");
    const Row rows[] = {
        {"Stop Record", [this] { ASSERT_TRUE(recorder().Stop()); }},
        {"a new file", [&] { recorder().WriteWaveFile(next.Path(), nullptr, nullptr); }},
        {"a change of format",
         [this] { ASSERT_TRUE(recorder().Reformat(TChannels::Mono, 1000, TBPS::_16, false)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stops.clear();
        gaps.clear();
        sim->Reconnect();
        RecordAndLose([this] {
            RecordTimed(1);
            sim->Disconnect();
        });
        // Runs while the input is still gone. The three blocks recorded after the return must not
        // reach this file, so it keeps its 50 blocks in each row.
        row.finish();
        sim->Reconnect();
        fakeNow += std::chrono::seconds(2);
        ASSERT_TRUE(recorder().Start()) << audio->ErrorMsg();
        RecordTimed(3);
        ASSERT_TRUE(recorder().Stop());
        // The last row leaves the recorder in mono. The byte counts need 16-bit stereo, so the
        // format is put back whatever the order of the rows.
        UseFormat(TBPS::_16, TChannels::Stereo, 100, 1000);
        ExpectFinished(file.Bytes(), 50 * 400);
        // The streamed text is evaluated only when the check fails, which is when gaps has a first
        // element.
        EXPECT_TRUE(gaps.empty()) << gaps.front();
    }
}

struct StallRow {
    const char* name;
    int blocksNotTaken;     // captured while none of the four buffers has come back
    std::uint64_t skipped;  // frames the device loses after them
    std::vector<std::string> losses;
    std::vector<std::string> gaps;
};

// Blocks of 0.1 s. The owner is slow to hand buffers back: what comes meanwhile is kept, six
// seconds of it, and follows in order once buffers come back. What is lost all the same (more
// than six seconds, an overrun of the device) is told in its place, to the owner and in the
// live file's line, and the sound after it goes on from where it came.
TEST_F(LiveFileAcrossALossTest, AStallLosesNothingUpToSixSecondsAndTellsWhatIsLost) {
    // At 7 s, 70 blocks come and 60 are kept, so 10 blocks or 1.0 s are lost. They are missing
    // after 2 + 4 + 60 = 66 blocks, at 6.6 s. In the overrun row 300 frames at 1000 Hz are 0.3 s,
    // lost after the first 6 blocks, at 0.6 s.
    const StallRow rows[] = {
        {"a stall of 5 s", 50, 0, {}, {}},
        {"a stall of 7 s",
         70,
         0,
         {"1.0 s of sound lost (the meter did not take it in time)"},
         {"Live file: 1.0 s missing at 6.6 s, the meter did not take it in time"}},
        {"the device overran",
         0,
         300,
         {"0.3 s of sound lost (the sound device's buffer overran)"},
         {"Live file: 0.3 s missing at 0.6 s, the sound device's buffer overran"}},
    };
    // Each sample is its own position, so lost or reordered frames show as a step other than 1.
    // The ramp must outlast a row, since its repeat would look like a jump: even 6 + 70 + 100
    // blocks take only 17600 of the 20000 values, and all fit in 16 bits.
    std::vector<std::int16_t> ramp(20000);
    std::iota(ramp.begin(), ramp.end(), std::int16_t{0});
    std::vector<std::string> losses;
    std::size_t deliveredAtLoss = 0;
    audio->OnSoundLost = [&](const TSoundLoss& loss) {
        losses.push_back(SoundLossText(loss));
        // Remembers how many blocks had arrived when the loss was told, to prove that the news
        // comes in its place in the sequence.
        deliveredAtLoss = delivered.size();
    };
    for (const StallRow& row : rows) {
        SCOPED_TRACE(row.name);
        Signal(ramp, ramp);
        delivered.clear();
        losses.clear();
        gaps.clear();
        ASSERT_TRUE(recorder().Start());
        recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
        RecordTimed(2);
        // None of these four buffers is handed back, so from here on the recorder has none at the
        // device.
        for (int k = 0; k < 4; ++k) {
            CaptureTimed();
        }
        // The fake clock stands still for these blocks, so the length of a loss has to come from
        // the sound itself, not from the time that passed.
        sim->CaptureBytes(static_cast<std::size_t>(row.blocksNotTaken) * 400);
        sim->SkipFrames(row.skipped);
        const std::size_t kept = std::min(row.blocksNotTaken, 60);
        // Six blocks before the stall, those kept, and two after the loss, so that the jump lies
        // inside the checked samples: 6 + 60 + 2 = 68 for the stall of 7 s.
        const std::size_t wanted = 6 + kept + 2;
        // Posts come first in each turn because a capture needs a returned buffer. The limit of
        // 100 turns ends the test with a failed check instead of an endless loop if blocks stop
        // coming.
        for (int turn = 0; turn < 100 && delivered.size() < wanted; ++turn) {
            HandlePosts();
            ASSERT_TRUE(sim->CaptureBlock());
        }
        HandlePosts();
        EXPECT_EQ(losses, row.losses);
        EXPECT_EQ(gaps, row.gaps);
        if (!row.losses.empty()) {
            EXPECT_EQ(deliveredAtLoss, 6 + kept) << "told between the blocks it lies between";
        }
        std::vector<int> left;
        for (const Delivery& block : delivered) {
            for (std::size_t at = 0; at + 4 <= block.size; at += 4) {
                // The left sample is the first two bytes of a 4-byte frame, low byte first. Ramp
                // values are never negative, so no sign needs restoring.
                left.push_back(block.left[at] | block.left[at + 1] << 8);
            }
        }
        const std::size_t lost = static_cast<std::size_t>(row.skipped) +
                                 static_cast<std::size_t>(row.blocksNotTaken - kept) * 100;
        for (std::size_t k = 1; k < left.size(); ++k) {
            const int step = left[k] - left[k - 1];
            // One step alone may differ, at the first frame after the loss: 1001 at index 6600 for
            // the stall of 7 s, 301 at index 600 for the overrun. The stall of 5 s loses nothing,
            // so its step there is 1 as well.
            ASSERT_EQ(step, k == 100 * (6 + kept) ? static_cast<int>(1 + lost) : 1) << k;
        }
        ASSERT_TRUE(recorder().Stop());
        ExpectFinished(file.Bytes(), delivered.size() * 400);
    }
}

TEST_F(RecorderTest, EmptyBlockBeforeTheGateOpensIsNotDelivered) {
    recorder().SetTrigLevel(0);
    ASSERT_TRUE(recorder().Start());
    // With no sample to scan, the gate cannot open even at level 0, so the owner gets nothing. The
    // buffer still is not handed back, as the tail shows.
    ASSERT_TRUE(sim->ReturnHead());
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(TAudioPeer::TailIndex(recorder()), 0);
}

TEST_F(RecorderTest, BlocksReturnedByTheResetOfStopAreNotDelivered) {
    TempFile file("live");
    ASSERT_TRUE(recorder().Start());
    recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
    Record(1);
    sim->CaptureBytes(100);  // the head is partly filled
    ASSERT_TRUE(recorder().Stop());
    EXPECT_EQ(delivered.size(), 1u);
    // The reset inside Stop returns the queued buffers, the partly filled one among them. None of
    // them may post a hand-back, and the 100 bytes do not reach the file either.
    EXPECT_EQ(platform::DispatchPostedMessages(), 0);
    ExpectFinished(file.Bytes(), 400);
}

TEST_F(RecorderTest, HandBackLeftFromBeforeAStopDoesNotQueueTwice) {
    ASSERT_TRUE(recorder().Start());
    ASSERT_TRUE(sim->CaptureBlock());  // its hand-back is still waiting
    ASSERT_TRUE(recorder().Stop());
    ASSERT_TRUE(recorder().Start());
    // The old hand-back is handled only after the new start has queued all four buffers. Acting on
    // it would queue a buffer the driver already has; a complaint about that would show in the
    // emptied message.
    audio->SetErrorMsg({});
    HandlePosts();
    EXPECT_EQ(audio->ErrorMsg(), "");
    EXPECT_TRUE(recorder().DeviceOpen());
    // Eight blocks go round the ring twice, so a queue upset by the old post would show here. With
    // the block before the stop they make nine.
    Record(8);
    EXPECT_EQ(delivered.size(), 9u);
}

TEST_F(RecorderTest, LiveFileSizesAfterKBlocks) {
    for (int k : {0, 1, 3, 6}) {
        SCOPED_TRACE(k);
        TempFile file("live" + std::to_string(k));
        ASSERT_TRUE(recorder().Start());
        recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
        ASSERT_TRUE(recorder().ToFile());
        Record(k);
        ASSERT_TRUE(recorder().Stop());
        ExpectFinished(file.Bytes(), static_cast<std::size_t>(k) * 400);
        // The size field at offset 4 counts the file without its first 8 bytes, so 44 - 8 = 36 is
        // added to the data: 1236 for three blocks, 36 for none.
        EXPECT_EQ(testing::LE32(file.Bytes(), 4), k * 400u + 36);
    }
}

// The driver's own thread delivers blocks as fast as they are handed back,
// while the test thread swaps the live file and stops.
TEST_F(RecorderTest, StopAndFileSwitchAgainstARunningCallback) {
    TempFile first("first");
    TempFile second("second");
    std::atomic<int> blocks{0};
    std::atomic<int> afterStop{0};
    std::atomic<bool> stopped{false};
    // Replaces the fixture's callback, whose plain vector is not meant for another thread. What
    // both threads touch here is atomic.
    audio->OnRecord = [&](const TRecordedBlock&) {
        ++blocks;
        if (stopped) {
            ++afterStop;
        }
    };
    sim->SetClock(sim::Clock::AsFastAsBuffersReturn);
    ASSERT_TRUE(recorder().Start());
    recorder().WriteWaveFile(first.Path(), nullptr, nullptr);
    // Pumping also hands the buffers back. Without it the driver would run dry after the first
    // four blocks and the count would not reach 20.
    ASSERT_TRUE(testing::PumpUntil([&] { return blocks >= 20; }));
    recorder().WriteWaveFile(second.Path(), nullptr, nullptr);
    ASSERT_TRUE(testing::PumpUntil([&] { return blocks >= 40; }));
    ASSERT_TRUE(recorder().Stop());
    // Set only after Stop has returned, so a block counted in afterStop would mean that the
    // callback still ran when the caller believed recording was over.
    stopped = true;
    const int total = blocks;
    HandlePosts();
    EXPECT_EQ(afterStop, 0);
    EXPECT_EQ(blocks, total);

    // Whole blocks only, and every delivered block is in one of the files.
    const auto a = first.Bytes();
    const auto b = second.Bytes();
    // Guards the unsigned subtractions below: a file shorter than its header would wrap round to a
    // huge size.
    ASSERT_GE(a.size(), 44u);
    ASSERT_GE(b.size(), 44u);
    ExpectFinished(a, a.size() - 44);
    ExpectFinished(b, b.size() - 44);
    EXPECT_EQ((a.size() - 44) % 400, 0u);
    EXPECT_EQ((b.size() - 44) % 400, 0u);
    // 88 is the two headers. The bound is not an equality because blocks delivered between Start
    // and the first WriteWaveFile belong to no file.
    EXPECT_LE(a.size() + b.size() - 88, static_cast<std::size_t>(total) * 400);
}

}  // namespace
}  // namespace kolebnik::audio
