// The simulated driver's capture through the sound front: the signals it generates, frame
// after frame, the blocks it returns one call at a time, and the test tone in real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/SimTestSupport.h"

namespace kolebnik::sim {
namespace {

using namespace testing;

// One row of the table: a signal for each of the two input channels, the format to open, and the
// samples that both captured blocks together must hold. Mono rows set a right signal too, and
// MonoHearsOnlyChannelZero gives just that one a tone to show that it stays unheard.
struct SignalCase {
    const char* name;
    Signal left;
    Signal right;
    WORD channels;
    WORD bits;
    std::vector<int> expected;  // 8 frames at 8000 Hz, interleaved
};

class SignalTest : public SimTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, TwoBlocksCarryTheSignalFrameAfterFrame) {
    const SignalCase& c = GetParam();
    sim->SetInputSignal(0, c.left);
    sim->SetInputSignal(1, c.right);
    // Half of the eight expected frames, in bytes: four frames times channels times bytes a
    // sample, so 16-bit stereo gives 4 * 2 * 16 / 8 = 16 and 8-bit mono gives 4. Both headers fill
    // exactly, and the signal has to carry on across the boundary between them.
    const std::size_t half = 4u * c.channels * c.bits / 8;
    OpenInput(Format(c.channels, c.bits, 8000), {half, half});

    ASSERT_TRUE(sim->CaptureBlock());
    ASSERT_TRUE(sim->CaptureBlock());

    ASSERT_EQ(returned.size(), 2u);
    // Joining the blocks before comparing makes continuity part of the check. A generator that
    // began again at each header would still pass for the sine, whose period is four frames, but
    // not for the square, which would then be high in both blocks.
    std::vector<int> samples = Samples(inBuffers[0].Recorded(), c.bits);
    const std::vector<int> second = Samples(inBuffers[1].Recorded(), c.bits);
    samples.insert(samples.end(), second.begin(), second.end());
    // In the 8-bit rows the high byte rounds downwards, not towards zero: 10000 gives 39 and so
    // 167, while -10000 gives -40 and so 88. The extremes 32767 and -32768 land on 255 and 0.
    EXPECT_EQ(samples, c.expected);
}

// A 2000 Hz sine at 8000 Hz runs 0, +A, 0, -A; a 1000 Hz square is high for
// four frames, low for four. 8-bit samples are the high byte plus 128.
INSTANTIATE_TEST_SUITE_P(
    Sim, SignalTest,
    ::testing::Values(SignalCase{"SineMono16",
                                 Signal::Sine(2000, 10000),
                                 Signal::Silence(),
                                 1,
                                 16,
                                 {0, 10000, 0, -10000, 0, 10000, 0, -10000}},
                      SignalCase{"SineMono8",
                                 Signal::Sine(2000, 10000),
                                 Signal::Silence(),
                                 1,
                                 8,
                                 {128, 167, 128, 88, 128, 167, 128, 88}},
                      SignalCase{"SquareLeftSilentRight16",
                                 Signal::Square(1000, 20000),
                                 Signal::Silence(),
                                 2,
                                 16,
                                 {20000, 0, 20000, 0, 20000, 0, 20000, 0, -20000, 0, -20000, 0,
                                  -20000, 0, -20000, 0}},
                      SignalCase{"CustomBothChannels8",
                                 Signal::Custom({256, -256, 32767}),
                                 Signal::Custom({-32768}),
                                 2,
                                 8,
                                 {129, 0, 127, 0, 255, 0, 129, 0, 127, 0, 255, 0, 129, 0, 127, 0}},
                      SignalCase{"MonoHearsOnlyChannelZero",
                                 Signal::Silence(),
                                 Signal::Sine(2000, 10000),
                                 1,
                                 16,
                                 {0, 0, 0, 0, 0, 0, 0, 0}},
                      SignalCase{"SquareClampsToTheSampleRange",
                                 Signal::Square(1000, 40000),
                                 Signal::Silence(),
                                 1,
                                 16,
                                 {32767, 32767, 32767, 32767, -32768, -32768, -32768, -32768}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, CaptureBlockFillsTheHeadersInQueueOrder) {
    sim->SetInputSignal(
        0, Signal::Custom({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    // In 16-bit mono these sizes are 8, 2 and 6 frames, 16 in all. The custom list has 18 values,
    // so it does not wrap round and each sample shows its place in the stream.
    OpenInput(Format(1, 16, 8000), {16, 4, 12});

    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(sim->CaptureBlock()) << "block " << k;
    }
    EXPECT_FALSE(sim->CaptureBlock()) << "nothing queued any more";

    // Comparing addresses proves that the client's own headers come back, in the order they were
    // queued, and that the refused fourth call returned nothing more.
    ASSERT_EQ(returned, (std::vector<WAVEHDR*>{&inBuffers[0].header, &inBuffers[1].header,
                                               &inBuffers[2].header}));
    EXPECT_EQ(Samples(inBuffers[0].Recorded(), 16), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Samples(inBuffers[1].Recorded(), 16), (std::vector<int>{9, 10}));
    EXPECT_EQ(Samples(inBuffers[2].Recorded(), 16), (std::vector<int>{11, 12, 13, 14, 15, 16}));
    for (const Buffer& b : inBuffers) {
        EXPECT_NE(b.header.dwFlags & mm::WHDR_DONE, 0u);
    }
}

TEST_F(SimTest, NothingIsCapturedBeforeStartNorAfterStop) {
    // The last argument leaves the input open but not started. A header is queued all along, so
    // the refusals below come from the input not running and not from an empty queue.
    OpenInput(Format(1, 16, 8000), {8}, false);
    EXPECT_TRUE(sim->InputOpen());
    EXPECT_FALSE(sim->InputRunning());
    EXPECT_FALSE(sim->CaptureBlock());
    EXPECT_FALSE(sim->ReturnHead());

    ASSERT_EQ(mm::waveInStart(in), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(sim->InputRunning());
    ASSERT_EQ(mm::waveInStop(in), mm::MMSYSERR_NOERROR);
    EXPECT_FALSE(sim->InputRunning());
    EXPECT_FALSE(sim->CaptureBlock());
    // Still empty after the stop: waveInStop itself handed back no header, since nothing had been
    // captured into it.
    EXPECT_TRUE(returned.empty());
}

TEST_F(SimTest, ReturnHeadGivesEmptyAndShortBlocks) {
    sim->SetInputSignal(0, Signal::Custom({7}));
    OpenInput(Format(1, 16, 8000), {16, 16});

    // ReturnHead gives back the head of the queue with whatever it holds, here nothing, so
    // dwBytesRecorded is 0 although the header is complete.
    ASSERT_TRUE(sim->ReturnHead());
    // Six bytes are three 16-bit frames, fewer than the 16-byte header takes. It stays at the
    // head, partly filled, until ReturnHead hands it over.
    sim->CaptureBytes(6);
    ASSERT_TRUE(sim->ReturnHead());
    EXPECT_FALSE(sim->ReturnHead());

    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(returned[0]->dwBytesRecorded, 0u);
    EXPECT_EQ(Samples(inBuffers[1].Recorded(), 16), (std::vector<int>{7, 7, 7}));
}

TEST_F(SimTest, CaptureBytesFillsOnAndKeepsWhatFindsNoHeader) {
    sim->SetInputSignal(0, Signal::Custom({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    OpenInput(Format(1, 16, 8000), {8, 8});

    // One call moves on from header to header as they fill: samples 1 to 4 go to the first, 5 to 8
    // to the second, and the last two frames, four bytes, find none queued.
    sim->CaptureBytes(21);  // ten frames: a trailing half frame is not captured

    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(Samples(inBuffers[1].Recorded(), 16), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(mm::waveInGetDroppedBytes(in), 0u) << "the front keeps the rest";
}

TEST_F(SimTest, AHeaderOfPartFramesComesBackWithTheWholeFramesOnly) {
    // A 16-bit stereo frame takes 4 bytes, so 10 bytes hold two frames and 2 bytes over. The
    // header counts as full once no further whole frame fits; otherwise it would never come back.
    OpenInput(Format(2, 16, 8000), {10});
    ASSERT_TRUE(sim->CaptureBlock());
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0]->dwBytesRecorded, 8u);
}

TEST(SimTestTone, PlaysASineOnBothChannelsInRealTime) {
    // This test does without the SimTest fixture, because here the driver delivers by the clock
    // and not on request. Locals are destroyed in reverse order, so the sound context, declared
    // first, outlives the driver and the window.
    const platform::TSoundContext sound;
    auto sim = SimDriver::InstallTestTone(1000);
    Window window;
    const auto format = Format(2, 16, 48000);
    mm::HWAVEIN in = nullptr;
    ASSERT_EQ(
        mm::waveInOpen(&in, mm::WAVE_MAPPER, &format, window.Handle(), 0, mm::CALLBACK_WINDOW),
        mm::MMSYSERR_NOERROR);
    // 480 frames of 4 bytes make 1920 bytes, which is ten whole periods of the 1000 Hz tone.
    Buffer buffer(480 * 4);  // 10 ms
    ASSERT_EQ(mm::waveInPrepareHeader(in, &buffer.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInAddBuffer(in, &buffer.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInStart(in), mm::MMSYSERR_NOERROR);

    // MM_WIM_DATA tells the window that a header is complete. The samples are read after it has
    // arrived, as the header belongs to the driver until then.
    ASSERT_TRUE(PumpUntil([&] {
        return std::ranges::any_of(window.seen,
                                   [](const auto& m) { return m.Msg == mm::MM_WIM_DATA; });
    }));
    // The order follows the waveform API: the reset gives back what is still queued, and only a
    // header out of the queue can be unprepared before the device closes.
    ASSERT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInUnprepareHeader(in, &buffer.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInClose(in), mm::MMSYSERR_NOERROR);
    platform::DispatchPostedMessages();

    // 48 frames a period: the samples reach the amplitude on both channels.
    const std::vector<int> samples = Samples(buffer.Recorded(), 16);
    ASSERT_EQ(samples.size(), 960u);
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 16384);
    // At 48 frames a period the sine peaks after 12 frames. With two interleaved channels that is
    // index 24 on the left and 25 on the right.
    EXPECT_EQ(samples[12 * 2], 16384) << "a quarter period in";
    EXPECT_EQ(samples[12 * 2 + 1], 16384);
    // Control 7 is the recording line's peak meter, which the captured tone must have moved to its
    // amplitude on both channels.
    EXPECT_EQ(sim->ControlValues(7), (std::vector<DWORD>{16384, 16384}));
}

}  // namespace
}  // namespace kolebnik::sim
