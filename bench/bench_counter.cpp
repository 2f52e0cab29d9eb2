#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "measure/FrequencyCounter.h"
#include "measure/FrequencyDisplay.h"
#include "measure/MeasuringSession.h"
#include "measure/RecordBlockHandler.h"

namespace {

using namespace kolebnik;

// One standard block: 10000 samples of a 1000 Hz sine at 48000 per second.
constexpr std::int32_t kBlock = 10000;

void FillBlock(std::span<std::int16_t> Samples) {
    for (std::int32_t n = 0; n < kBlock; ++n) {
        const double cycles = std::fmod(n * 1000.0 / 48000.0, 1.0);
        Samples[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(
            std::lround(20000.0 * std::sin(2.0 * std::numbers::pi * cycles)));
    }
}

// Takes the results so that their formatting is part of the figure, as in the window.
class DiscardingDisplay : public FrequencyDisplay {
  public:
    void SetBarPosition(int Position) override { benchmark::DoNotOptimize(Position); }
    void SetReadoutText(const std::string& Text) override { benchmark::DoNotOptimize(Text); }
    void SetIndicatorColor(TColor Color) override { benchmark::DoNotOptimize(Color); }
    void EnableFlashTimer() override {}
};

void BM_CountFrequency(benchmark::State& state) {
    TFrequencyCounter counter;
    FillBlock(counter.Samples());
    DiscardingDisplay display;
    counter.SetDisplay(&display);
    for (auto _ : state) {
        counter.CountFrequency(kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_CountFrequency);

// The floor: one plain pass over the same block that only finds its extremes.
void BM_MinMaxScan(benchmark::State& state) {
    std::vector<std::int16_t> samples(kBlock);
    FillBlock(samples);
    for (auto _ : state) {
        std::int16_t low = 0;
        std::int16_t high = 0;
        for (std::int32_t n = 0; n < kBlock; ++n) {
            const std::int16_t sample = samples[static_cast<std::size_t>(n)];
            low = std::min(low, sample);
            high = std::max(high, sample);
        }
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_MinMaxScan);

// Stands for the window: it shows the scope, so the session takes its snapshots.
class ScopeShown : public BlockConsumer {
  public:
    void BlockArrived(const TMeasuredBlock& Block) override { benchmark::DoNotOptimize(Block); }
    bool ShowsScope() const override { return true; }
};

// The capture thread's share of a standard block as the recorder hands it over (split, 20000
// bytes a channel): copy, count, and on every second block the scope's snapshot. Two blocks an
// iteration, so that both kinds are in the figure.
void BM_SessionRecord(benchmark::State& state) {
    std::vector<std::int16_t> left(kBlock);
    FillBlock(left);
    const std::vector<std::int16_t> right(kBlock, 0);
    TMeasuringSession session;
    DiscardingDisplay display;
    session.Counter().SetDisplay(&display);
    ScopeShown window;
    session.AddConsumer(window);
    constexpr auto kBytes = static_cast<std::uint16_t>(kBlock * 2);
    for (auto _ : state) {
        session.Record(left.data(), right.data(), kBytes, TBlockFormat{});
        session.Record(left.data(), right.data(), kBytes, TBlockFormat{});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SessionRecord);

// What the capture thread did on every second block before the trace moved to the UI thread,
// and does there now: the trigger search and the trace, made from a snapshot. Argument 1: the
// tone (a crossing near the start), 0: silence (the search runs its whole length).
void BM_ScopeRedraw(benchmark::State& state) {
    std::vector<std::int16_t> left(kBlock);
    if (state.range(0) == 1) {
        FillBlock(left);
    }
    TRecordBlockHandler handler;
    const std::optional<TScopeSnapshot> snapshot =
        handler.Handle(left.data(), left.data(), static_cast<std::uint16_t>(kBlock * 2), {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScopeRedrawOf(*snapshot));
    }
}
BENCHMARK(BM_ScopeRedraw)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
