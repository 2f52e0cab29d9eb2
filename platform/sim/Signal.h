#pragma once
// What a simulated input channel hears. Values are on the 16-bit scale; an
// 8-bit device gets the high byte offset by 128, so that widening it back
// ((b - 128) * 256) gives the 16-bit value rounded down to a multiple of 256.

#include <cstdint>
#include <vector>

namespace kolebnik::sim {

struct Signal {
    enum class Kind { Silence, Sine, Square, Custom };

    Kind kind = Kind::Silence;
    double frequency = 0;               // Hz
    double amplitude = 0;               // peak, in 16-bit units
    std::vector<std::int16_t> samples;  // Custom: played in a loop

    static Signal Silence() { return {}; }
    static Signal Sine(double hz, double amp) { return {Kind::Sine, hz, amp, {}}; }
    // High for the first half of each period, low for the second.
    static Signal Square(double hz, double amp) { return {Kind::Square, hz, amp, {}}; }
    static Signal Custom(std::vector<std::int16_t> samples) {
        return {Kind::Custom, 0, 0, std::move(samples)};
    }

    // The value at frame `frame` of a device running at `sampleRate`.
    std::int16_t At(std::uint64_t frame, std::uint32_t sampleRate) const;
};

}  // namespace kolebnik::sim
