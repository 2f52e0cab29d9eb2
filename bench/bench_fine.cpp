#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "measure/FineEstimator.h"
#include "measure/FineMeter.h"
#include "tests/measure/GeneratedSignals.h"

namespace {

using namespace kolebnik;
using namespace kolebnik::testing;

// One estimate of a second of sound at 48 kHz: what the window spends four times a second and
// the console once a second of sound. x_real_time: estimates a second, that is how many times
// faster than real time a file is measured.
void Estimate(benchmark::State& state, TSignal Signal) {
    const std::vector<std::int16_t> samples = Generate(Signal);
    TFineEstimator estimator(Signal.Rate, samples.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(estimator.Estimate(samples));
    }
    state.counters["x_real_time"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The window's readings as it takes them: 20 s of sound fed in the recorder's blocks to a meter
// that reads the last second four times a second, tracking the tone between full estimates.
// readings: how many it took; x_real_time: seconds of sound measured a second.
void Track(benchmark::State& state, TSignal Signal) {
    Signal.Seconds = 20.0;
    const std::vector<std::int16_t> samples = Generate(Signal);
    constexpr std::size_t kBlock = 5000;
    double readings = 0.0;
    for (auto _ : state) {
        readings = 0.0;
        TFineMeter meter(Signal.Rate, 1.0, 0.25);
        for (std::size_t at = 0; at < samples.size(); at += kBlock) {
            meter.Append(std::span(samples).subspan(at, std::min(kBlock, samples.size() - at)),
                         [&](const TFineResult& Result, std::int64_t) {
                             benchmark::DoNotOptimize(Result.FrequencyHz);
                             readings += 1.0;
                         });
        }
    }
    state.counters["readings"] = readings;
    state.counters["x_real_time"] =
        benchmark::Counter(Signal.Seconds, benchmark::Counter::kIsIterationInvariantRate);
}

TSignal Tone(std::vector<TTone> Tones, double NoiseRms = 0.0) {
    TSignal signal;
    signal.Tones = std::move(Tones);
    signal.NoiseRms = NoiseRms;
    return signal;
}

// A tone of half full scale with mains hum 10 dB below it (its 3rd and 5th harmonic at 30 %).
TSignal ToneWithHum(double Hz, double MainsHz) {
    std::vector<TTone> tones = HumTones(MainsHz, 0.5 / std::sqrt(10.0));
    tones.push_back({Hz, 0.5});
    return Tone(tones);
}

BENCHMARK_CAPTURE(Estimate, clean_997Hz, Tone({{997.3, 0.5}}))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Estimate, noisy_1kHz_20dB, Tone({{1000.0, 0.25}}, NoiseForSnr(0.25, 20)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Estimate, harmonics_440Hz, Tone({{440.0, 0.3}, {880.0, 0.2}, {1320.0, 0.25}}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Estimate, hum_1kHz, ToneWithHum(1000.0, 50.0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Estimate, sawtooth_1kHz, Tone(SawtoothTones(1000.0, 0.4, 48000)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Estimate, noise_alone, Tone({}, 0.1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Track, clean_997Hz, Tone({{997.3, 0.5}}))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Track, noisy_1kHz_20dB, Tone({{1000.0, 0.25}}, NoiseForSnr(0.25, 20)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Track, harmonics_440Hz, Tone({{440.0, 0.3}, {880.0, 0.2}, {1320.0, 0.25}}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Track, hum_1kHz, ToneWithHum(1000.0, 50.0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Track, sawtooth_1kHz, Tone(SawtoothTones(1000.0, 0.4, 48000)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Track, noise_alone, Tone({}, 0.1))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
