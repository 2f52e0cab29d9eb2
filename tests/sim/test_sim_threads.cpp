// The simulated driver's own threads, with a client on posted messages as the audio
// component is.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/sim/SimTestSupport.h"

namespace kolebnik::sim {
namespace {

using namespace testing;

// A client on posted messages, as the audio component is: the driver's
// thread only posts, the test's thread handles the blocks.
class SimThreadTest : public SimTest {
  protected:
    // Runs before the members go, so `window` is still there to receive what the close posts. In a
    // base class destructor it would already be gone.
    ~SimThreadTest() override { CloseWindowed(); }

    // Queues the headers before the start, so that the first captured sample already has a buffer
    // to go to. A failed ASSERT leaves only this helper: the test that called it goes on.
    void OpenWindowedInput(const mm::WAVEFORMATEX& format, int headers, std::size_t bytes) {
        ASSERT_EQ(
            mm::waveInOpen(&in, mm::WAVE_MAPPER, &format, window.Handle(), 0, mm::CALLBACK_WINDOW),
            mm::MMSYSERR_NOERROR);
        for (int i = 0; i < headers; ++i) {
            ASSERT_EQ(AddInputBuffer(bytes), mm::MMSYSERR_NOERROR);
        }
        ASSERT_EQ(mm::waveInStart(in), mm::MMSYSERR_NOERROR);
    }

    void OpenWindowedOutput(const mm::WAVEFORMATEX& format) {
        ASSERT_EQ(mm::waveOutOpen(&out, mm::WAVE_MAPPER, &format, window.Handle(), 0,
                                  mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
    }

    // Headers returned so far, taken from the posted messages.
    std::vector<WAVEHDR*> Returned(mm::UINT msg) {
        std::vector<WAVEHDR*> headers;
        // Rebuilt from the whole of `window.seen` at each call, in order of arrival. A header that
        // was queued again is listed once for each return, so a caller that polls has to remember
        // how far it got.
        for (const platform::TMessage& m : window.seen) {
            if (m.Msg == msg) {
                headers.push_back(reinterpret_cast<WAVEHDR*>(m.LParam));
            }
        }
        return headers;
    }

    // Closes while the window still exists, and handles what the close posts.
    void CloseWindowed() {
        CloseInput();
        CloseOutput();
        // Comes after both closes: headers given back by them are only posted messages until this
        // puts them into `window.seen`, where Returned() finds them.
        platform::DispatchPostedMessages();
    }

    Window window;
};

TEST_F(SimThreadTest, AsFastAsBuffersReturnFillsEveryRequeuedHeaderInOrderUntilReset) {
    // 1000 is no multiple of the 32 samples in a block (64 bytes, 16 bits, mono), so blocks do not
    // line up with the ramp. A block lost, repeated or swapped would break the count.
    std::vector<std::int16_t> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<std::int16_t>(i);
    }
    sim->SetInputSignal(0, Signal::Custom(ramp));
    sim->SetClock(Clock::AsFastAsBuffersReturn);
    OpenWindowedInput(Format(1, 16, 48000), 3, 64);

    std::vector<int> samples;
    // Lives outside the lambda, which runs again and again: each run goes on from the first block
    // not yet handled.
    std::size_t handled = 0;
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<WAVEHDR*> blocks = Returned(mm::MM_WIM_DATA);
        for (; handled < blocks.size(); ++handled) {
            WAVEHDR* header = blocks[handled];
            // Copied out before the header is queued again, since from then on the driver's thread
            // may write into the same buffer.
            const std::vector<std::uint8_t> bytes(header->lpData,
                                                  header->lpData + header->dwBytesRecorded);
            const std::vector<int> block = Samples(bytes, 16);
            samples.insert(samples.end(), block.begin(), block.end());
            // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a lambda that
            // gives a bool cannot do.
            EXPECT_EQ(mm::waveInAddBuffer(in, header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
        }
        return handled >= 40;
    }));
    ASSERT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    EXPECT_FALSE(sim->InputRunning());

    // 40 blocks of 32 samples are 1280, so the ramp has wrapped at least once: sample 999 is 999,
    // sample 1000 is 0 and sample 1279 is 279.
    ASSERT_GE(samples.size(), 40u * 32);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i], static_cast<int>(i % 1000)) << "sample " << i;
    }
    EXPECT_EQ(mm::waveInGetDroppedBytes(in), 0u) << "nothing is captured without a header";
}

TEST_F(SimThreadTest, RealTimeInputDeliversFullBlocksUntilReset) {
    sim->SetInputSignal(0, Signal::Sine(1000, 8000));
    sim->SetClock(Clock::RealTime);
    // 80 bytes are 40 samples, 5 ms at 8000 Hz. The headers are not queued again, so the four
    // together hold 20 ms and each can come back only once.
    OpenWindowedInput(Format(1, 16, 8000), 4, 80);

    ASSERT_TRUE(PumpUntil([&] { return Returned(mm::MM_WIM_DATA).size() >= 2; }));
    ASSERT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    // The reset only posts the remaining headers. Without this the list below could stop at those
    // handled while pumping.
    platform::DispatchPostedMessages();

    const std::vector<WAVEHDR*> blocks = Returned(mm::MM_WIM_DATA);
    ASSERT_EQ(blocks.size(), 4u) << "the reset returns the rest";
    // Only the first two are known to have come back before the reset. The others may have been
    // cut short by it, so their length is not checked.
    EXPECT_EQ(blocks[0]->dwBytesRecorded, 80u);
    EXPECT_EQ(blocks[1]->dwBytesRecorded, 80u);
}

class ThreadedOutputTest : public SimThreadTest, public ::testing::WithParamInterface<Clock> {};

TEST_P(ThreadedOutputTest, EverythingWrittenIsPlayedAndReturnedInOrder) {
    sim->SetClock(GetParam());
    OpenWindowedOutput(Format(1, 16, 8000));
    std::vector<std::uint8_t> written;
    for (char k = 0; k < 5; ++k) {
        // Each buffer holds its own number, 0 to 4, so a change of order shows in the bytes played
        // as well as in the headers returned.
        std::vector<char> bytes(40, k);
        written.insert(written.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(Write(bytes), mm::MMSYSERR_NOERROR);
    }

    ASSERT_TRUE(PumpUntil([&] { return Returned(mm::MM_WOM_DONE).size() == 5; }));

    const std::vector<WAVEHDR*> done = Returned(mm::MM_WOM_DONE);
    for (std::size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i], &outBuffers[i].header);
    }
    EXPECT_EQ(sim->Played(), written);
}

INSTANTIATE_TEST_SUITE_P(Sim, ThreadedOutputTest,
                         ::testing::Values(Clock::RealTime, Clock::AsFastAsBuffersReturn),
                         [](const auto& info) {
                             return info.param == Clock::RealTime ? "RealTime"
                                                                  : "AsFastAsBuffersReturn";
                         });

TEST_F(SimThreadTest, ResetAndCloseAreSafeWhileTheThreadsRun) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Even rounds run in real time, odd ones as fast as buffers return, so both kinds of
        // thread are stopped in the middle of their work.
        sim->SetClock(round % 2 == 0 ? Clock::RealTime : Clock::AsFastAsBuffersReturn);
        OpenWindowedInput(Format(2, 16, 8000), 4, 32);
        OpenWindowedOutput(Format(2, 16, 8000));
        // 8000 frames of two 16-bit channels make 32000 bytes, so in a real-time round the close
        // comes long before the sound ends.
        ASSERT_EQ(Write(std::vector<char>(32000)), mm::MMSYSERR_NOERROR);  // a second of sound

        CloseWindowed();

        EXPECT_FALSE(sim->InputOpen());
        EXPECT_FALSE(sim->OutputOpen());
        // The counts are exact however far the threads got: a header finished by its thread must
        // not come back again from the close, and one still queued must not be lost.
        EXPECT_EQ(Returned(mm::MM_WIM_DATA).size(), 4u);
        EXPECT_EQ(Returned(mm::MM_WOM_DONE).size(), 1u);
        // The messages hold addresses of headers in the buffers, so both are emptied together, and
        // only after the close, when the driver has given the headers back. The next round counts
        // from zero.
        window.seen.clear();
        inBuffers.clear();
        outBuffers.clear();
    }
}

// A driver that does not answer a reset or a close (a hung sound server) must not hang the
// program: the device is let go with its buffers and closes once the driver answers.

}  // namespace
}  // namespace kolebnik::sim
