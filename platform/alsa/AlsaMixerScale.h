#pragma once
// An element's raw volume range [min, max] seen as the mixer's 0..65535.

#include "platform/mm/mm.h"

namespace kolebnik::alsa {

inline constexpr mm::DWORD kMixerVolumeMax = 65535;

// A raw value outside the range is taken as its nearest bound; an empty range
// (max <= min) reads 0.
mm::DWORD ToMixerVolume(long raw, long min, long max);
// Values above kMixerVolumeMax are taken as kMixerVolumeMax, so 65535 always
// reaches max and 0 reaches min.
long ToAlsaVolume(mm::DWORD volume, long min, long max);

}  // namespace kolebnik::alsa
