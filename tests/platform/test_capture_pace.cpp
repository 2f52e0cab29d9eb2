// The capture thread's pace against servers that hand recorded sound over in steps of their
// own: the thread, sleeping as the pace says, wakes once a block, and takes each
// block no later than one step after it is all there.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/alsa/CapturePace.h"

namespace {

using kolebnik::alsa::CapturePace;
using std::chrono::nanoseconds;

constexpr std::uint64_t kRate = 48000;
constexpr std::uint64_t kBlock = 10000;       // the recorder's block, in frames
constexpr std::uint64_t kMostFrames = 25000;  // a period short of the buffer
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

struct ServerRow {
    const char* name;
    std::uint64_t step;         // frames handed over at once
    std::int64_t startDelayNs;  // before the first sound comes
    double clockRatio;          // the server's clock against ours
};

// A server making kRate frames a second by its clock and handing them over a step at a time.
std::uint64_t Arrived(const ServerRow& server, std::int64_t ns) {
    if (ns < server.startDelayNs) {
        return 0;
    }
    const double made =
        static_cast<double>(ns - server.startDelayNs) / kNsPerSecond * kRate * server.clockRatio;
    return static_cast<std::uint64_t>(made) / server.step * server.step;
}

// When the frames up to `frames` were all there.
std::int64_t ArrivalOf(const ServerRow& server, std::uint64_t frames) {
    std::int64_t low = 0;
    std::int64_t high = 1000 * kNsPerSecond;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (Arrived(server, middle) >= frames) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

struct CaptureRun {
    std::uint64_t wakes = 0;
    std::uint64_t blocks = 0;
    // the longest a block waited to be taken once all there, from the start
    std::int64_t latestTakeNs = 0;
    std::uint64_t mostReady = 0;
};

// The capture thread as it runs: a look, then a sleep of whole milliseconds (one more than
// the frames take) or a read of all there is, whose surplus over a block the front keeps for
// the next one. Wakes and blocks are counted from `fromNs`, the wait of every block.
CaptureRun Capture(const ServerRow& server, std::int64_t fromNs, std::int64_t untilNs) {
    const CapturePace::Clock::time_point start{};
    CapturePace pace(kRate);
    pace.Restart(start);
    CaptureRun run;
    std::uint64_t taken = 0;
    std::uint64_t kept = 0;
    std::uint64_t blocksTaken = 0;
    for (std::int64_t now = 0; now < untilNs;) {
        const std::uint64_t ready = Arrived(server, now) - taken;
        const std::uint64_t wanted = kBlock - kept;
        const std::uint64_t wait = pace.FramesToWait(start + nanoseconds(now), ready, wanted);
        if (now >= fromNs) {
            run.mostReady = std::max(run.mostReady, ready);
        }
        if (wait > 0) {
            run.wakes += now >= fromNs;
            const std::uint64_t frames = std::min(wait, kMostFrames - ready);
            now += static_cast<std::int64_t>((frames * 1000 + kRate - 1) / kRate + 1) * 1'000'000;
            continue;
        }
        taken += ready;
        pace.Taken(ready);
        for (kept += ready; kept >= kBlock; kept -= kBlock) {
            ++blocksTaken;
            const std::int64_t waited = now - ArrivalOf(server, blocksTaken * kBlock);
            run.latestTakeNs = std::max(run.latestTakeNs, waited);
            run.blocks += now >= fromNs;
        }
    }
    return run;
}

class CapturePaceTest : public ::testing::TestWithParam<ServerRow> {};

TEST_P(CapturePaceTest, WakesOnceABlockAndTakesEachBlockWithinAStepOfItsArrival) {
    const ServerRow& server = GetParam();
    // Past the first seconds, in which the pace learns the server's steps.
    const CaptureRun run = Capture(server, 10 * kNsPerSecond, 70 * kNsPerSecond);
    ASSERT_GT(run.blocks, 250u);
    // Once in a while a lag the pace forgot is learnt again.
    EXPECT_LE(run.wakes, run.blocks + run.blocks / 20) << run.blocks << " blocks";
    const std::int64_t stepNs = static_cast<std::int64_t>(server.step) * kNsPerSecond / kRate;
    // and the sleeps' whole milliseconds, the first blocks too
    EXPECT_LE(run.latestTakeNs, stepNs + 5'000'000);
    EXPECT_LT(run.mostReady, kMostFrames) << "the buffer could overrun";
}

INSTANTIATE_TEST_SUITE_P(Servers, CapturePaceTest,
                         ::testing::Values(ServerRow{"Trickle", 1, 0, 1.0},
                                           ServerRow{"PipeWireQuantum", 1024, 0, 1.0},
                                           ServerRow{"PulseAudioFiftyMs", 2400, 0, 1.0},
                                           ServerRow{"StepsOfAPeriod", 5000, 0, 1.0},
                                           ServerRow{"StepsLongerThanABlock", 12000, 0, 1.0},
                                           ServerRow{"FirstSoundLate", 2400, 300'000'000, 1.0},
                                           ServerRow{"ServerClockFast", 2400, 0, 1.0005},
                                           ServerRow{"ServerClockSlow", 2400, 0, 0.9995}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
