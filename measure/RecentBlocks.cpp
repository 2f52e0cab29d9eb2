#include "measure/RecentBlocks.h"

#include <vector>

namespace kolebnik {
namespace {

std::int64_t SizeOf(platform::TMemoryStream* stream) {
    return stream ? stream->Size() : 0;
}

void AppendAtEnd(platform::TMemoryStream& stream, std::span<const std::uint8_t> block) {
    stream.Seek(0, platform::TSeekOrigin::soEnd);
    stream.WriteBuffer(block.data(), static_cast<std::int64_t>(block.size()));
}

// Keeps the bytes from `from` on.
void DropFront(platform::TMemoryStream& stream, std::int64_t from) {
    const auto& data = stream.Data();
    const std::vector<std::uint8_t> rest(data.begin() + from, data.end());
    stream.Clear();
    stream.WriteBuffer(rest.data(), static_cast<std::int64_t>(rest.size()));
}

}  // namespace

TRecentBlocks::TRecentBlocks(double KeepSeconds, double SlackSeconds)
    : FKeepSeconds(KeepSeconds), FSlackSeconds(SlackSeconds) {}

void TRecentBlocks::Forget() {
    FBlocks.clear();
    FLeftHeld = 0;
    FRightHeld = 0;
}

void TRecentBlocks::Append(platform::TMemoryStream& Left, platform::TMemoryStream* Right,
                           std::span<const std::uint8_t> LeftBlock,
                           std::span<const std::uint8_t> RightBlock, std::int64_t BytesPerSecond) {
    Resynchronise(Left, Right);
    if (!Right) {
        RightBlock = {};
    }
    AppendAtEnd(Left, LeftBlock);
    if (Right) {
        AppendAtEnd(*Right, RightBlock);
    }
    const TBlock block{static_cast<std::int64_t>(LeftBlock.size()),
                       static_cast<std::int64_t>(RightBlock.size())};
    FBlocks.push_back(block);
    FLeftHeld += block.Left;
    FRightHeld += block.Right;
    Trim(Left, Right, BytesPerSecond);
}

void TRecentBlocks::Resynchronise(platform::TMemoryStream& Left, platform::TMemoryStream* Right) {
    if (Left.Size() == FLeftHeld && SizeOf(Right) == FRightHeld) {
        return;
    }
    Forget();
    const TBlock existing{Left.Size(), SizeOf(Right)};
    if (existing.Left > 0 || existing.Right > 0) {
        FBlocks.push_back(existing);
        FLeftHeld = existing.Left;
        FRightHeld = existing.Right;
    }
}

void TRecentBlocks::Trim(platform::TMemoryStream& Left, platform::TMemoryStream* Right,
                         std::int64_t BytesPerSecond) {
    const auto keep = static_cast<std::int64_t>(FKeepSeconds * BytesPerSecond);
    const auto limit = keep + static_cast<std::int64_t>(FSlackSeconds * BytesPerSecond);
    if (FLeftHeld <= limit) {
        return;
    }
    std::int64_t dropLeft = 0;
    std::int64_t dropRight = 0;
    while (!FBlocks.empty() && FLeftHeld - dropLeft - FBlocks.front().Left >= keep) {
        dropLeft += FBlocks.front().Left;
        dropRight += FBlocks.front().Right;
        FBlocks.pop_front();
    }
    DropFront(Left, dropLeft);
    FLeftHeld -= dropLeft;
    if (Right) {
        DropFront(*Right, dropRight);
    }
    FRightHeld -= dropRight;
}

}  // namespace kolebnik
