#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "measure/RecordBlockHandler.h"

namespace kolebnik {

// One recorded block as a measuring session hands it to its consumers, after the counter has
// counted it. What it points to is valid during the call only: a consumer that works on the
// block later, on another thread, copies what it needs, so that nothing it reads there is freed
// by the capture thread. The scope's snapshot is the exception: made for the block and for no
// one else, it is handed over instead of copied (about 40 KB every second block).
struct TMeasuredBlock {
    // As the recorder hands them over (see TRecordBlockHandler::Handle): Left is never null,
    // Size never 0, Right is set when the channels come apart.
    const void* Left = nullptr;
    const void* Right = nullptr;
    std::uint16_t Size = 0;
    TBlockFormat Format;
    // The left channel on the 16-bit scale, as the counter took it.
    std::span<const std::int16_t> LeftSamples;
    // The session's snapshot of the scope, on every second block when a consumer of the session
    // shows the scope; null otherwise. Use Scope() and TakeScope().
    std::optional<TScopeSnapshot>* Snapshot = nullptr;

    // The snapshot, while no consumer took it; null otherwise.
    const TScopeSnapshot* Scope() const {
        return Snapshot != nullptr && *Snapshot ? &**Snapshot : nullptr;
    }
    // The snapshot for a consumer that keeps it: it takes it from the consumers after it, which
    // see none. Empty when there is none.
    std::optional<TScopeSnapshot> TakeScope() const {
        return Snapshot != nullptr ? std::exchange(*Snapshot, std::nullopt) : std::nullopt;
    }
};

// What takes the blocks of a measuring session: an estimator, a display, a store. Anything more
// than a copy belongs on a thread of its own: the capture thread hands over and returns, as a
// stop on the UI thread may be waiting for it.
class BlockConsumer {
  public:
    virtual ~BlockConsumer() = default;

    // Capture thread, once per block, in recording order.
    virtual void BlockArrived(const TMeasuredBlock& Block) = 0;
    // Whether it shows the scope: the session takes the scope's snapshot (a copy of about 40 KB
    // on the capture thread) only when one of its consumers does. Constant for the consumer.
    virtual bool ShowsScope() const { return false; }
    // The recording stopped by itself, or its format changed: the next block does not continue
    // the last one. On the thread that opens the recorder while no block can arrive, or on the
    // capture thread before the first block of a new format. A consumer whose work does not
    // span blocks has nothing to do.
    virtual void RecordingStopped() {}
};

}  // namespace kolebnik
