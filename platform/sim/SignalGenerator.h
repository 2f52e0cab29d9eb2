#pragma once
// Turns the input signals into PCM frames of one open device's format, frame
// after frame, so that consecutive blocks continue each other.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/mm/mm.h"
#include "platform/sim/Signal.h"

namespace kolebnik::sim {

// The largest magnitude per channel, on the 16-bit scale (0..32768). A mono
// block reports the same value for both.
struct Peak {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
};

class SignalGenerator {
  public:
    explicit SignalGenerator(const mm::WAVEFORMATEX& format) : format_(format) {}

    std::size_t FrameBytes() const { return format_.nBlockAlign; }
    // Whole frames that fit in `bytes`.
    std::size_t FramesIn(std::size_t bytes) const { return bytes / format_.nBlockAlign; }

    // Replaces `out` with the next `frames` frames: left (or the only
    // channel) from `left`, right from `right`. Returns their peak.
    Peak Generate(const Signal& left, const Signal& right, std::size_t frames,
                  std::vector<std::uint8_t>& out);
    // Passes over `frames` frames of the signals.
    void Skip(std::uint64_t frames) { position_ += frames; }

  private:
    void PutSample(std::int16_t value, std::uint8_t*& dest, std::uint32_t& peak) const;

    mm::WAVEFORMATEX format_;
    std::uint64_t position_ = 0;  // frames generated since open
};

}  // namespace kolebnik::sim
