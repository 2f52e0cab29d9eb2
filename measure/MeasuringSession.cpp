/*
 * Passes each recorded block through the block handler and then, on the same thread, to the
 * consumers in turn, treating a change of format as a stop between two blocks.
 */
#include "measure/MeasuringSession.h"

#include <optional>

namespace kolebnik {
namespace {

bool SameFormat(const TBlockFormat& One, const TBlockFormat& Other) {
    return One.BitsPerSample == Other.BitsPerSample && One.Channels == Other.Channels &&
           One.SampleRate == Other.SampleRate;
}

}  // namespace

void TMeasuringSession::AddConsumer(BlockConsumer& Consumer) {
    FConsumers.push_back(&Consumer);
    FScopeShown = FScopeShown || Consumer.ShowsScope();
}

void TMeasuringSession::Record(const void* LP, const void* RP, std::uint16_t BufferSize,
                               const TBlockFormat& Format) {
    // Returning here leaves FLastFormat alone, so the next real block is still compared with the
    // last one measured.
    if (BufferSize == 0 || LP == nullptr) {
        return;
    }
    // The recorder runs in another format (it plays a file in the file's, or is back in its
    // own): no measuring period spans both rates.
    if (FLastFormat && !SameFormat(*FLastFormat, Format)) {
        // Must come before Handle, or the new block's samples would join a period begun at the old
        // rate.
        RecordingStopped();
    }
    FLastFormat = Format;
    // The snapshot lives on this stack frame and consumers share a pointer to it, valid only until
    // Record returns.
    std::optional<TScopeSnapshot> scope = FBlocks.Handle(LP, RP, BufferSize, Format, FScopeShown);
    const auto samples =
        static_cast<std::size_t>(LeftSampleCount(BufferSize, RP != nullptr, Format));
    // The counter's buffer keeps older samples past this block's end, so the view is cut to its
    // own count.
    const TMeasuredBlock block{LP,    RP, BufferSize, Format, Counter().Samples().first(samples),
                               &scope};
    for (BlockConsumer* consumer : FConsumers) {
        consumer->BlockArrived(block);
    }
}

void TMeasuringSession::RecordingStopped() {
    Counter().RestartPeriod();
    for (BlockConsumer* consumer : FConsumers) {
        consumer->RecordingStopped();
    }
}

}  // namespace kolebnik
