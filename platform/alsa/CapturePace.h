#pragma once
// When a capture device will hold the frames its thread waits for. A sound
// server hands recorded sound over in steps of its own (PulseAudio, to a
// player that asks nothing of its latency, 50 ms at a time), not as the clock
// makes it: a thread that slept for the time the missing frames take would
// wake just before the step that brings them, and then again for the rest.
// The pace keeps, for the looks of the last seconds, how far what had arrived
// lagged behind the clock, and gives the time by which the frames are there
// even at the greatest of those lags. A look that still finds them missing
// raises it, so that the next block's wait is long enough. In the first
// seconds of a start, while the first reading is made, it gives the time the
// missing frames take.
//
// The capture thread's, or under the PCM's lock.

#include <chrono>
#include <cstdint>
#include <deque>

namespace kolebnik::alsa {

class CapturePace {
  public:
    using Clock = std::chrono::steady_clock;

    explicit CapturePace(unsigned rate) : rate_(rate) {}

    // The device starts at `start`: what arrives is counted from there, and
    // the lags seen before are forgotten.
    void Restart(Clock::time_point start);
    // Frames were taken from the device.
    void Taken(std::uint64_t frames) { taken_ += frames; }
    // A look at `now` finds `ready` frames waiting. The frames, by the clock,
    // until `wanted` are there; 0 when they are.
    std::uint64_t FramesToWait(Clock::time_point now, std::uint64_t ready, std::uint64_t wanted);

  private:
    struct Look {
        Clock::time_point at;
        // the clock's frames since the start less those that had arrived
        std::int64_t lag;
    };

    std::int64_t ClockFrames(Clock::time_point at) const;
    // The greatest lag remembered; in the first seconds the latest.
    std::int64_t LagAllowed(Clock::time_point now) const;
    void Remember(Look look);

    unsigned rate_;
    Clock::time_point start_;
    std::uint64_t taken_ = 0;
    std::deque<Look> looks_;
};

}  // namespace kolebnik::alsa
