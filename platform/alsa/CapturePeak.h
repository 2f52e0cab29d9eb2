#pragma once
// The peak meter of the recording destination: the capture thread publishes
// the peak of the last captured block, the mixer reads it on any thread.

#include <atomic>
#include <cstdint>

namespace kolebnik::alsa {

struct CapturePeakValues {
    std::int32_t left = 0;   // 0..32768
    std::int32_t right = 0;  // 0..32768
};

// Capture thread.
void PublishCapturePeak(CapturePeakValues peak);
// Any thread.
CapturePeakValues LastCapturePeak();

}  // namespace kolebnik::alsa
