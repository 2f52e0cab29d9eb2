#include "platform/alsa/CapturePeak.h"

namespace kolebnik::alsa {
namespace {
// Both channels in one word, so a reader never sees one block's left beside
// another block's right.
std::atomic<std::uint64_t> lastPeak{0};
}  // namespace

void PublishCapturePeak(CapturePeakValues peak) {
    const auto packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(peak.right)) << 32) |
                        static_cast<std::uint32_t>(peak.left);
    lastPeak.store(packed, std::memory_order_relaxed);
}

CapturePeakValues LastCapturePeak() {
    const auto packed = lastPeak.load(std::memory_order_relaxed);
    return {static_cast<std::int32_t>(packed & 0xFFFFFFFFu), static_cast<std::int32_t>(packed >> 32)};
}

}  // namespace kolebnik::alsa
