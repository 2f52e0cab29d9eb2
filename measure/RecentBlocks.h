#pragma once

#include <cstdint>
#include <span>

#include "platform/streams.h"

namespace kolebnik {

// The recorded sound that the test panel's play and save commands work on: each block's left
// and right channel appended to two ring streams, which keep the most recent KeepSeconds of
// sound and drop the oldest bytes as new ones come. Each ring is taken once at its full size
// and never copied, so memory stays flat however long the recording runs. Used by the thread
// that owns the streams (the UI thread).
class TRecentBlocks {
  public:
    explicit TRecentBlocks(std::int64_t KeepSeconds);

    // Appends one block at the end of the streams. BytesPerSecond is the left stream's rate in
    // the recorder's format (the right one's is the same when there is one): streams sized for
    // another rate, or not sized yet, are emptied and sized for this one first. Without Right,
    // RightBlock is ignored.
    void Append(platform::TRingStream& Left, platform::TRingStream* Right,
                std::span<const std::uint8_t> LeftBlock, std::span<const std::uint8_t> RightBlock,
                std::int64_t BytesPerSecond);

  private:
    std::int64_t FKeepSeconds;
};

}  // namespace kolebnik
