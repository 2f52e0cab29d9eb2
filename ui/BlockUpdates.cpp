/*
 * Packs each measured block into a self-contained update on the calling thread and queues it to
 * the receiver's thread, where the show function gets it. The sound bytes are copied only when
 * they are kept or played through; the scope and the format go along regardless.
 */
#include "ui/BlockUpdates.h"

#include "ui/HandlerGuard.h"
#include "ui/QueuedCall.h"

namespace kolebnik::ui {
namespace {

std::vector<std::uint8_t> Copied(const void* data, std::uint16_t bytes) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(begin, begin + bytes);
}

}  // namespace

TBlockUpdates::TBlockUpdates(QObject* Receiver, bool KeepBytes,
                             const std::atomic<bool>& PlayThrough, TShow Show)
    : FReceiver(Receiver),
      FKeepBytes(KeepBytes),
      FPlayThrough(PlayThrough),
      FShow(std::move(Show)) {}

void TBlockUpdates::BlockArrived(const TMeasuredBlock& Block) {
    TBlockUpdate update;
    update.Scope = Block.TakeScope();
    if (FKeepBytes || FPlayThrough) {
        update.Left = Copied(Block.Left, Block.Size);
        update.HasRight = Block.Right != nullptr;
        if (update.HasRight) {
            update.Right = Copied(Block.Right, Block.Size);
        }
        // With a separate right buffer, Left holds one channel: 44100 Hz at 16 bits gives 88200
        // bytes per second, against 176400 for interleaved stereo.
        const int channelsInLeft = update.HasRight ? 1 : Block.Format.Channels;
        update.LeftBytesPerSecond = std::int64_t{Block.Format.SampleRate} *
                                    (Block.Format.BitsPerSample / 8) * channelsInLeft;
    }
    update.Format = Block.Format;
    // The call holds this, so the object has to outlive the calls still queued.
    QueueCall(FReceiver,
              [this, update = std::move(update)]() mutable { Guarded([&] { FShow(update); }); });
}

}  // namespace kolebnik::ui
