/*
 * Finds the loudest sample of each channel in a block of PCM and passes the pair between threads
 * as one atomic word, which Publish packs and Last unpacks.
 */
#include "platform/alsa/CapturePeak.h"

#include <algorithm>
#include <cstdlib>

namespace kolebnik::alsa {
namespace {

std::int32_t Magnitude(const std::uint8_t* sample, unsigned bitsPerSample) {
    if (bitsPerSample == 8) {
        // Byte 0 gives (0 - 128) * 256 = -32768, so 32768; byte 255 gives 32512.
        return std::abs((static_cast<std::int32_t>(sample[0]) - 128) * 256);
    }
    const auto value = static_cast<std::int16_t>(sample[0] | (sample[1] << 8));
    // Widened before the sign is dropped, as 32768 does not fit in 16 bits.
    return std::abs(static_cast<std::int32_t>(value));
}

}  // namespace

CapturePeakValues PeakOfBlock(const std::uint8_t* data, std::size_t bytes, unsigned bitsPerSample,
                              unsigned channels) {
    const std::size_t sampleBytes = bitsPerSample / 8;
    const std::size_t frameBytes = sampleBytes * channels;
    CapturePeakValues peak;
    // A partial frame at the end is skipped; a block shorter than one frame leaves both peaks at
    // 0.
    for (std::size_t offset = 0; offset + frameBytes <= bytes; offset += frameBytes) {
        peak.left = std::max(peak.left, Magnitude(data + offset, bitsPerSample));
        const std::uint8_t* right = channels == 2 ? data + offset + sampleBytes : data + offset;
        peak.right = std::max(peak.right, Magnitude(right, bitsPerSample));
    }
    return peak;
}

void CapturePeak::Publish(CapturePeakValues peak) {
    const auto packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(peak.right)) << 32) |
                        static_cast<std::uint32_t>(peak.left);
    // Relaxed is enough: the word is the whole message, and no other data is read on the strength
    // of it.
    packed_.store(packed, std::memory_order_relaxed);
}

CapturePeakValues CapturePeak::Last() const {
    const auto packed = packed_.load(std::memory_order_relaxed);
    return {static_cast<std::int32_t>(packed & 0xFFFFFFFFu),
            static_cast<std::int32_t>(packed >> 32)};
}

}  // namespace kolebnik::alsa
