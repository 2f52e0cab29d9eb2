#pragma once

#include <cstdint>
#include <deque>
#include <span>

#include "platform/streams.h"

namespace kolebnik {

// The recorded sound that the test panel's play and save commands work on: each block's left
// and right channel appended to two memory streams as recorded. Only the recent past is kept:
// once the left stream holds more than KeepSeconds + SlackSeconds, the oldest whole blocks are
// dropped from the front of both, leaving the fewest recent blocks that cover KeepSeconds. The
// slack lets the trim, which copies the streams, run seldom rather than at every block.
// Used by the thread that owns the streams (the UI thread).
class TRecentBlocks {
  public:
    TRecentBlocks(double KeepSeconds, double SlackSeconds);

    // Appends one block at the end of the streams, then trims. BytesPerSecond is the left
    // stream's rate in the recorder's format. Without Right, RightBlock is ignored. Streams
    // that were changed elsewhere since the last call count as holding one block.
    void Append(platform::TMemoryStream& Left, platform::TMemoryStream* Right,
                std::span<const std::uint8_t> LeftBlock, std::span<const std::uint8_t> RightBlock,
                std::int64_t BytesPerSecond);

    // The streams were replaced or emptied: their blocks are forgotten.
    void Forget();

  private:
    struct TBlock {
        std::int64_t Left = 0;
        std::int64_t Right = 0;
    };

    void Resynchronise(platform::TMemoryStream& Left, platform::TMemoryStream* Right);
    void Trim(platform::TMemoryStream& Left, platform::TMemoryStream* Right,
              std::int64_t BytesPerSecond);

    double FKeepSeconds;
    double FSlackSeconds;
    std::deque<TBlock> FBlocks;  // oldest first
    std::int64_t FLeftHeld = 0;
    std::int64_t FRightHeld = 0;
};

}  // namespace kolebnik
