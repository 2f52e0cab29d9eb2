#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure/FrequencyCounter.h"
#include "platform/mm/mm.h"

namespace kolebnik {

// The recorder's format for the block: the format its device was opened with.
struct TBlockFormat {
    int BitsPerSample = 16;  // 8 (unsigned bytes) or 16 (signed, little-endian)
    int Channels = 2;        // 1 or 2
    std::int32_t SampleRate = 48000;
};

// The block format of a device opened with Format; the defaults without one. A recorder's
// format is never re-allocated while its device is open, so the capture thread may read it.
TBlockFormat BlockFormatOf(const mm::WAVEFORMATEX* Format);

// What the raw chart, the scope and the two diagnostic labels show after a redraw.
struct TScopeRedraw {
    static constexpr int RawPoints = 101;

    std::array<std::int16_t, RawPoints> Raw{};  // the raw chart's points: X = i, Y = Raw[i]
    std::vector<std::int16_t> Trace;  // the scope's points: X = e, Y = Trace[e]; 101 or fewer
    std::string Label4;               // trigger index and the two samples around the crossing
    std::string Label5;               // the scope step
};

// What a redraw reads, copied from the counter's samples before they were counted: the trigger
// search and the trace reach past the block into what earlier blocks left, so the copy holds
// every sample they can read. Taken on the capture thread, it lets the redraw be made on another
// thread while the capture thread overwrites the samples with the next blocks.
struct TScopeSnapshot {
    std::vector<std::int16_t> Samples;
    double Step = 0.0;  // samples between two points of the trace, at least one
    int Points = 0;     // steps of the trace; it has Points + 1 points
};

// The redraw of a snapshot. Any thread.
TScopeRedraw ScopeRedrawOf(const TScopeSnapshot& Snapshot);

// The left channel's samples in a block of BufferSize bytes, laid out as Handle reads it
// (Split: the channels come apart, as with RP set). After Handle they are the first ones of
// the counter's samples.
std::int32_t LeftSampleCount(std::uint16_t BufferSize, bool Split, const TBlockFormat& Format);

// The right channel of a block laid out as Handle reads it, on the 16-bit scale as the left
// one; empty for a mono block.
std::vector<std::int16_t> RightChannelOf(const void* LP, const void* RP, std::uint16_t BufferSize,
                                         const TBlockFormat& Format);

// The work on one recorded block that needs no window: the left channel into the counter's
// samples, the scope's snapshot on every second block, and the counter, which the handler owns.
// The main window and the console mode both run it on the capture thread (through their
// measuring session); the redraw is made from the snapshot where it is shown.
class TRecordBlockHandler {
  public:
    // Handles one block of BufferSize bytes (BufferSize > 0; a block of 0 bytes ends the
    // recording, which is the caller's business, and changes nothing here). With RP set, LP
    // holds the left and RP the right channel, BufferSize bytes each; without RP, LP holds the
    // whole block: a mono block is its own left channel, a stereo one holds interleaved frames.
    // The left channel's samples go to the start of the counter's samples (8-bit samples
    // widened to (b - 128) x 256), the counter's rate becomes the block's sample rate, and the
    // counter counts them. On a block with an even BlockCount the scope's snapshot is returned,
    // taken before the count, on an odd one nothing; nothing either when Scope is false. The
    // block is no longer read after the return. Capture thread, one block at a time.
    std::optional<TScopeSnapshot> Handle(const void* LP, const void* RP, std::uint16_t BufferSize,
                                         const TBlockFormat& Format, bool Scope = true);

    TFrequencyCounter& Counter() { return FCounter; }
    const TFrequencyCounter& Counter() const { return FCounter; }
    // Blocks handled so far. Capture thread, or while no block can arrive.
    std::int32_t BlockCount() const { return FBlockCount; }
    // Samples between two points of the last scope trace; 0.0 before the first. Capture thread.
    double ScopeStep() const { return FScopeStep; }

  private:
    TScopeSnapshot Snapshot(std::int32_t SampleRate);

    TFrequencyCounter FCounter;
    std::int32_t FBlockCount = 0;
    double FScopeStep = 0.0;
};

}  // namespace kolebnik
