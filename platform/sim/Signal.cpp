#include "platform/sim/Signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kolebnik::sim {
namespace {

std::int16_t ToSample(double value) {
    // nearbyint rounds halves to even, as every rounding here does.
    const double rounded = std::nearbyint(std::clamp(value, -32768.0, 32767.0));
    return static_cast<std::int16_t>(rounded);
}

// The position within the period, 0 <= phase < 1. Computed from the frame
// number each time rather than accumulated, so long runs do not drift.
double PhaseAt(std::uint64_t frame, double frequency, std::uint32_t sampleRate) {
    const double cycles = static_cast<double>(frame) * frequency / sampleRate;
    return cycles - std::floor(cycles);
}

}  // namespace

std::int16_t Signal::At(std::uint64_t frame, std::uint32_t sampleRate) const {
    switch (kind) {
        case Kind::Silence:
            return 0;
        case Kind::Sine:
            return ToSample(amplitude *
                            std::sin(2 * std::numbers::pi * PhaseAt(frame, frequency, sampleRate)));
        case Kind::Square:
            return ToSample(PhaseAt(frame, frequency, sampleRate) < 0.5 ? amplitude : -amplitude);
        case Kind::Custom:
            return samples.empty() ? 0 : samples[frame % samples.size()];
    }
    return 0;
}

}  // namespace kolebnik::sim
