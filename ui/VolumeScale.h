#pragma once
// The volume bars' scale: position 0 (the top) is full volume 65535, position 100 (the bottom)
// silence. Converting a position to a value and back gives the same position.

#include <cstdint>

namespace kolebnik::ui {

inline constexpr int kVolumeBarSteps = 100;

// (65535 - value) x 100 / 65535 to the nearest position; it never falls half-way.
int VolumePosition(std::uint16_t Value);

// (100 - position) x 655.35 to the nearest value; the five positions that fall half-way give
// 10 -> 58981, 30 -> 45874, 50 -> 32767, 70 -> 19660, 90 -> 6554. A position outside 0..100
// is taken as the nearest end.
std::uint16_t VolumeValue(int Position);

}  // namespace kolebnik::ui
