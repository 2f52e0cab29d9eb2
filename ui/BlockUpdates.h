#pragma once
// What each recorded block changes on the main window, carried from the capture thread to the
// UI thread by value: the scope's snapshot (taken from the session, not copied), the block's
// format, and, where the window keeps the recorded sound or plays it through, the block's bytes.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "measure/BlockConsumer.h"

namespace kolebnik::ui {

struct TBlockUpdate {
    std::optional<TScopeSnapshot> Scope;
    std::vector<std::uint8_t> Left;
    std::vector<std::uint8_t> Right;
    bool HasRight = false;
    std::int64_t LeftBytesPerSecond = 0;
    TBlockFormat Format;
};

// The consumer of the window's measuring session that shows the blocks.
class TBlockUpdates : public BlockConsumer {
  public:
    using TShow = std::function<void(TBlockUpdate& Update)>;
    // Show gets each block's update on Receiver's thread, the UI thread, queued behind the
    // counter's display calls. KeepBytes: the full window keeps the recorded sound; with
    // PlayThrough set the bytes come too.
    TBlockUpdates(QObject* Receiver, bool KeepBytes, const std::atomic<bool>& PlayThrough,
                  TShow Show);

    // Capture thread. Everything is worked out on the UI thread: the scope's trace from its
    // snapshot, the peak meter (no call into the sound front is made from a callback, and the
    // mixer may be reopened while recording runs).
    void BlockArrived(const TMeasuredBlock& Block) override;
    bool ShowsScope() const override { return true; }

  private:
    QObject* FReceiver;
    const bool FKeepBytes;
    const std::atomic<bool>& FPlayThrough;
    TShow FShow;
};

}  // namespace kolebnik::ui
