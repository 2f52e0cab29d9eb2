#include "platform/alsa/CapturePace.h"

#include <algorithm>

namespace kolebnik::alsa {
namespace {

// Long enough to hold a look at each phase of a server's steps against the
// blocks; short enough that a lag the server has left behind (a moment of
// load, a clock that runs apart from ours) soon stops lengthening the waits.
constexpr std::chrono::seconds kMemory{5};
// A thread looks about once a block; more looks than this within kMemory
// add nothing.
constexpr std::size_t kMostLooks = 64;
// The first reading is made from the first second of sound: until then each block is taken as
// soon as it is there, as the clock says, at the cost of the wakes before each step.
constexpr std::chrono::seconds kFirstReading{2};

}  // namespace

void CapturePace::Restart(Clock::time_point start) {
    start_ = start;
    taken_ = 0;
    looks_.clear();
}

std::uint64_t CapturePace::FramesToWait(Clock::time_point now, std::uint64_t ready,
                                        std::uint64_t wanted) {
    const std::int64_t clock = ClockFrames(now);
    Remember({now, clock - static_cast<std::int64_t>(taken_ + ready)});
    if (ready >= wanted) {
        return 0;
    }
    // At least the time the missing frames take: the look just made is among the lags.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(taken_ + wanted) + LagAllowed(now) -
                                      clock);
}

std::int64_t CapturePace::LagAllowed(Clock::time_point now) const {
    if (now - start_ < kFirstReading) {
        return looks_.back().lag;
    }
    return std::max_element(looks_.begin(), looks_.end(),
                            [](Look a, Look b) { return a.lag < b.lag; })
        ->lag;
}

void CapturePace::Remember(Look look) {
    looks_.push_back(look);
    while (looks_.size() > kMostLooks || looks_.front().at + kMemory < look.at) {
        looks_.pop_front();
    }
}

// In two parts, so that no product overflows however long the device runs.
std::int64_t CapturePace::ClockFrames(Clock::time_point at) const {
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    const std::int64_t ns = std::chrono::nanoseconds(at - start_).count();
    return ns / kNsPerSecond * rate_ + ns % kNsPerSecond * rate_ / kNsPerSecond;
}

}  // namespace kolebnik::alsa
