/*
 * Converts between raw volumes and 0..65535 by rounded 64-bit integer division: on a range of
 * 0..31, raw 10 becomes 655350 / 31, rounded to 21140, and 21140 comes back as 10.
 */
#include "platform/alsa/AlsaMixerScale.h"

#include <algorithm>
#include <cstdint>

namespace kolebnik::alsa {
namespace {

// numerator / denominator for non-negative values, to the nearest, halves to even.
std::int64_t DivideRounded(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    const std::int64_t twiceRemainder = 2 * (numerator % denominator);
    // Raw 1 of 0..2 gives 65535 / 2, an exact half with the odd quotient 32767, so it goes up to
    // 32768.
    if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 != 0)) {
        return quotient + 1;
    }
    return quotient;
}

}  // namespace

mm::DWORD ToMixerVolume(long raw, long min, long max) {
    if (max <= min) {
        return 0;
    }
    // Clamping first keeps the offset within 0..span, as DivideRounded expects non-negative
    // values.
    const std::int64_t offset = std::clamp(raw, min, max) - static_cast<std::int64_t>(min);
    const std::int64_t span = static_cast<std::int64_t>(max) - min;
    return static_cast<mm::DWORD>(DivideRounded(offset * kMixerVolumeMax, span));
}

long ToAlsaVolume(mm::DWORD volume, long min, long max) {
    if (max <= min) {
        return min;
    }
    const std::int64_t span = static_cast<std::int64_t>(max) - min;
    const std::int64_t clamped = std::min(volume, kMixerVolumeMax);
    return static_cast<long>(min + DivideRounded(clamped * span, kMixerVolumeMax));
}

}  // namespace kolebnik::alsa
