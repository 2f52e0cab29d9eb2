#pragma once
// The peak meter of the recording destination: the capture thread publishes
// the peak of the last captured block, the mixer reads it on any thread. One
// per driver: its capture feeds its mixers' meters.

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

class CapturePeak {
  public:
    // Capture thread.
    void Publish(CapturePeakValues peak);
    // Any thread.
    CapturePeakValues Last() const;

  private:
    // Both channels in one word, so a reader never sees one block's left
    // beside another block's right.
    std::atomic<std::uint64_t> packed_{0};
};

}  // namespace kolebnik::alsa
