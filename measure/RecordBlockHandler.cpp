#include "measure/RecordBlockHandler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>

#include "measure/NumberFormat.h"

namespace kolebnik {
namespace {

constexpr std::int32_t kLastTriggerStart = 18000;
constexpr std::int32_t kNoTrigger = 18001;
constexpr double kMaxStep = 24.0;
constexpr int kTracePoints = 100;
// Every sample a redraw can read: the farthest trace starts past the last trigger place and
// runs 100 of the largest steps.
constexpr std::ptrdiff_t kScopeReach = kNoTrigger + kTracePoints * static_cast<int>(kMaxStep) + 1;
static_assert(kScopeReach <= static_cast<std::ptrdiff_t>(TFrequencyCounter::kSampleCapacity));

std::int16_t Sample16(const std::uint8_t* bytes, std::size_t index) {
    std::int16_t sample;
    std::memcpy(&sample, bytes + 2 * index, 2);
    return sample;
}

// An unsigned 8-bit sample on the 16-bit scale, so that the band, the trigger and the charts
// read it as they read a 16-bit one.
std::int16_t Widened(std::uint8_t sample) {
    return static_cast<std::int16_t>((sample - 128) * 256);
}

// Interleaved frames (stereo, not split) carry the left sample first in each frame.
std::size_t Stride(bool split, const TBlockFormat& format) {
    return (!split && format.Channels == 2) ? 2 : 1;
}

// Copies one channel, every stride-th sample from the first of block, to the start of the
// buffer; returns the number of samples written. The rest of the buffer keeps what earlier
// blocks left there.
std::int32_t CopyChannel(std::span<std::int16_t> buffer, const std::uint8_t* block, bool split,
                         std::uint16_t bytes, const TBlockFormat& format) {
    const bool wide = format.BitsPerSample == 16;
    const std::size_t stride = Stride(split, format);
    const auto count = static_cast<std::size_t>(LeftSampleCount(bytes, split, format));
    for (std::size_t k = 0; k < count; ++k) {
        buffer[k] = wide ? Sample16(block, k * stride) : Widened(block[k * stride]);
    }
    return static_cast<std::int32_t>(count);
}

std::int32_t CopyLeftChannel(std::span<std::int16_t> buffer, const void* LP, bool split,
                             std::uint16_t bytes, const TBlockFormat& format) {
    return CopyChannel(buffer, static_cast<const std::uint8_t*>(LP), split, bytes, format);
}

// The last negative sample before a rising zero crossing; the counter's band plays no part.
std::int32_t TriggerIndex(std::span<const std::int16_t> buffer) {
    for (std::int32_t t = 0; t <= kLastTriggerStart; ++t) {
        if (buffer[static_cast<std::size_t>(t)] < 0 &&
            buffer[static_cast<std::size_t>(t) + 1] >= 0) {
            return t;
        }
    }
    return kNoTrigger;
}

// Samples between two scope points: one period of the last result plus 30 samples spread over
// 100 steps. The period is taken at the block's own rate, so the trace shows one period
// whatever rate the recorder runs at (at 48000 Hz this is 48000 / F x 0.01 + 0.3). Before the
// first result the step is the largest.
double ScopeStepFor(double frequency, std::int32_t sampleRate) {
    if (!(frequency > 0.0)) {
        return kMaxStep;
    }
    const double step = sampleRate / frequency * 0.01 + 0.3;
    return step > kMaxStep ? kMaxStep : step;
}

}  // namespace

std::vector<std::int16_t> RightChannelOf(const void* LP, const void* RP, std::uint16_t BufferSize,
                                         const TBlockFormat& Format) {
    const bool split = RP != nullptr;
    if (!split && Format.Channels != 2) {
        return {};
    }
    std::vector<std::int16_t> right(
        static_cast<std::size_t>(LeftSampleCount(BufferSize, split, Format)));
    // Interleaved frames carry the right sample second.
    const auto* first = split ? static_cast<const std::uint8_t*>(RP)
                              : static_cast<const std::uint8_t*>(LP) + Format.BitsPerSample / 8;
    CopyChannel(right, first, split, BufferSize, Format);
    return right;
}

// Above about 686 Hz a step below one sample would repeat samples: the trace shows the
// consecutive samples of the span instead, fewer of them.
TScopeSnapshot TRecordBlockHandler::Snapshot(std::int32_t SampleRate) {
    TScopeSnapshot snapshot;
    double step = ScopeStepFor(FCounter.Frequency(), SampleRate);
    int points = kTracePoints;
    if (step < 1.0) {
        points = RoundHalfEven(kTracePoints * step);
        step = 1.0;
    }
    FScopeStep = step;
    snapshot.Step = step;
    snapshot.Points = points;
    const std::span<const std::int16_t> buffer = std::as_const(FCounter).Samples();
    snapshot.Samples.assign(buffer.begin(), buffer.begin() + kScopeReach);
    return snapshot;
}

TScopeRedraw ScopeRedrawOf(const TScopeSnapshot& Snapshot) {
    const std::span<const std::int16_t> buffer = Snapshot.Samples;
    TScopeRedraw redraw;
    std::copy_n(buffer.begin(), TScopeRedraw::RawPoints, redraw.Raw.begin());

    const std::int32_t t = TriggerIndex(buffer);
    const auto at = static_cast<std::size_t>(t);
    redraw.Label4 = IntToStrPad(t, 5) + IntToStrPad(buffer[at], 8) + IntToStrPad(buffer[at + 1], 8);
    redraw.Label5 = RealToStr(Snapshot.Step, 5, 1);

    redraw.Trace.reserve(static_cast<std::size_t>(Snapshot.Points) + 1);
    for (int e = 0; e <= Snapshot.Points; ++e) {
        // At most 100 x 24 + 18001, inside the snapshot.
        const auto k = static_cast<std::size_t>(RoundHalfEven(e * Snapshot.Step + t));
        redraw.Trace.push_back(buffer[k]);
    }
    return redraw;
}

std::int32_t LeftSampleCount(std::uint16_t BufferSize, bool Split, const TBlockFormat& Format) {
    const std::size_t sampleBytes = Format.BitsPerSample == 16 ? 2 : 1;
    return static_cast<std::int32_t>(BufferSize / (sampleBytes * Stride(Split, Format)));
}

TBlockFormat BlockFormatOf(const mm::WAVEFORMATEX* Format) {
    if (Format == nullptr) {
        return TBlockFormat{};
    }
    return TBlockFormat{Format->wBitsPerSample, Format->nChannels,
                        static_cast<std::int32_t>(Format->nSamplesPerSec)};
}

std::optional<TScopeSnapshot> TRecordBlockHandler::Handle(const void* LP, const void* RP,
                                                          std::uint16_t BufferSize,
                                                          const TBlockFormat& Format, bool Scope) {
    if (BufferSize == 0 || LP == nullptr) {
        return std::nullopt;
    }
    const std::int32_t samples =
        CopyLeftChannel(FCounter.Samples(), LP, RP != nullptr, BufferSize, Format);
    FCounter.SetSampleRate(Format.SampleRate);

    std::optional<TScopeSnapshot> snapshot;
    if (Scope && FBlockCount % 2 == 0) {
        snapshot = Snapshot(Format.SampleRate);
    }
    FCounter.CountFrequency(samples);
    ++FBlockCount;
    return snapshot;
}

}  // namespace kolebnik
