#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "measure/BlockConsumer.h"
#include "measure/FrequencyCounter.h"
#include "measure/RecordBlockHandler.h"

namespace kolebnik {

// How often a recording that stopped by itself is tried again, by the window and the console.
inline constexpr std::chrono::milliseconds kRetryInterval{2000};

// What a recording is measured with, the same in the window and the console: the block handler
// with its counter, and the consumers of each block (the fine meter, the window's display).
// The recorder's OnRecord feeds it on the capture thread, where it only copies and counts; the
// consumers take it from there.
class TMeasuringSession {
  public:
    TFrequencyCounter& Counter() { return FBlocks.Counter(); }
    const TFrequencyCounter& Counter() const { return FBlocks.Counter(); }
    const TRecordBlockHandler& Blocks() const { return FBlocks; }

    // Consumer is not owned and outlives every block that can reach it. Consumers get each block
    // in the order they were added. UI thread, before recording starts.
    void AddConsumer(BlockConsumer& Consumer);

    // The recorder's OnRecord, on the capture thread: the block is counted, then handed to every
    // consumer. A block of 0 bytes (the device gave up; the recorder stops and says so) is
    // neither counted nor handed on. The first block of a format other than the last one's
    // starts the counter's period and the consumers' work afresh, as RecordingStopped does.
    void Record(const void* LP, const void* RP, std::uint16_t BufferSize,
                const TBlockFormat& Format);

    // The recorder's OnRecordStopped: it has closed its device, so no block is being measured.
    // Neither the counter's period nor a consumer's work spans the gap up to the return. Also
    // the recorder's OnSoundLost, on the capture thread in order with the blocks: no result
    // spans the sound that is missing.
    void RecordingStopped();

  private:
    TRecordBlockHandler FBlocks;
    std::vector<BlockConsumer*> FConsumers;
    bool FScopeShown = false;                 // by one of the consumers
    std::optional<TBlockFormat> FLastFormat;  // the capture thread's
};

}  // namespace kolebnik
