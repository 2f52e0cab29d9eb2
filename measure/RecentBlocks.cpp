#include "measure/RecentBlocks.h"

namespace kolebnik {
namespace {

void AppendAtEnd(platform::TRingStream& stream, std::span<const std::uint8_t> block,
                 std::int64_t capacity) {
    if (stream.Capacity() != capacity) {
        stream.SetCapacity(capacity);
    }
    stream.Seek(0, platform::TSeekOrigin::soEnd);
    stream.WriteBuffer(block.data(), static_cast<std::int64_t>(block.size()));
}

}  // namespace

TRecentBlocks::TRecentBlocks(std::int64_t KeepSeconds) : FKeepSeconds(KeepSeconds) {}

// A whole number of seconds holds whole frames, so both rings drop whole samples and stay
// aligned with each other.
void TRecentBlocks::Append(platform::TRingStream& Left, platform::TRingStream* Right,
                           std::span<const std::uint8_t> LeftBlock,
                           std::span<const std::uint8_t> RightBlock, std::int64_t BytesPerSecond) {
    const std::int64_t capacity = FKeepSeconds * BytesPerSecond;
    AppendAtEnd(Left, LeftBlock, capacity);
    if (Right) {
        AppendAtEnd(*Right, RightBlock, capacity);
    }
}

}  // namespace kolebnik
