#pragma once

#include <cstdint>

namespace kolebnik {

// Where the counter stands in its measuring period. Touched only by the counter, on the
// capture thread.
struct TCounterState {
    std::int32_t Hysteresis = 0;   // half-width of the crossing band, set by every count
    bool HighState = false;        // the signal last reached the upper side
    std::int32_t CrossCount = 0;   // band crossings since the last result
    std::int32_t SampleCount = 0;  // samples counted since the last result

    friend constexpr bool operator==(const TCounterState&, const TCounterState&) = default;
};

}  // namespace kolebnik
