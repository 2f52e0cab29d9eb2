/*
 * Renders the input signals as interleaved PCM, unsigned 8-bit or little-endian 16-bit, and
 * measures each block's peak from what was actually written; the frame position carries over
 * between calls, so an unchanged signal runs on across blocks without a jump.
 */
#include "platform/sim/SignalGenerator.h"

#include <algorithm>
#include <cstdlib>

namespace kolebnik::sim {

void SignalGenerator::PutSample(std::int16_t value, std::uint8_t*& dest,
                                std::uint32_t& peak) const {
    int heard = value;
    if (format_.wBitsPerSample == 8) {
        // An arithmetic shift rounds down, so (b - 128) * 256 is what the
        // device really carried.
        const int high = value >> 8;
        *dest++ = static_cast<std::uint8_t>(high + 128);
        heard = high * 256;
    } else {
        const auto bits = static_cast<std::uint16_t>(value);
        *dest++ = static_cast<std::uint8_t>(bits & 0xFF);
        *dest++ = static_cast<std::uint8_t>(bits >> 8);
    }
    // An 8-bit -300 shifts to -2, is stored as 126 and heard as -512, so the peak counts 512.
    // Taking the magnitude as an int lets -32768 give 32768.
    peak = std::max(peak, static_cast<std::uint32_t>(std::abs(heard)));
}

Peak SignalGenerator::Generate(const Signal& left, const Signal& right, std::size_t frames,
                               std::vector<std::uint8_t>& out) {
    out.resize(frames * format_.nBlockAlign);
    std::uint8_t* dest = out.data();
    Peak peak;
    const bool stereo = format_.nChannels == 2;
    for (std::size_t i = 0; i < frames; ++i, ++position_) {
        PutSample(left.At(position_, format_.nSamplesPerSec), dest, peak.left);
        if (stereo) {
            PutSample(right.At(position_, format_.nSamplesPerSec), dest, peak.right);
        }
    }
    if (!stereo) {
        peak.right = peak.left;
    }
    return peak;
}

}  // namespace kolebnik::sim
