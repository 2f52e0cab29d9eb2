#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "measure/FrequencyCounter.h"
#include "measure/FrequencyDisplay.h"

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

}  // namespace

BENCHMARK_MAIN();
