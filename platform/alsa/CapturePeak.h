#pragma once
// The peak meter of the recording destination: the capture thread publishes
// the peak of the last captured block, the mixer reads it on any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kolebnik::alsa {

struct CapturePeakValues {
    std::int32_t left = 0;   // 0..32768
    std::int32_t right = 0;  // 0..32768
};

// Any thread. The largest absolute sample of each channel of interleaved PCM (8-bit
// unsigned samples on the 16-bit scale, (b - 128) * 256); a mono block is
// both channels.
CapturePeakValues PeakOfBlock(const std::uint8_t* data, std::size_t bytes, unsigned bitsPerSample,
                              unsigned channels);

// Capture thread.
void PublishCapturePeak(CapturePeakValues peak);
// Any thread.
CapturePeakValues LastCapturePeak();

}  // namespace kolebnik::alsa
