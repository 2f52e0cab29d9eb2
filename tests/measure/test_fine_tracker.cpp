#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "measure/FineMeter.h"
#include "tests/measure/GeneratedSignals.h"

namespace kolebnik {
namespace {

using testing::FrequencyDrift;
using testing::FrequencyStep;
using testing::Generate;
using testing::HumTones;
using testing::NoiseForSnr;
using testing::SawtoothTones;
using testing::TSignal;
using testing::TTone;

struct TCompared {
    TFineResult Tracked;
    TFineResult Full;
    double Seconds = 0.0;  // the window's end
};

// The window's readings, four a second in the recorder's blocks, beside a full estimate of
// each of the same windows.
std::vector<TCompared> Compare(const TSignal& Signal) {
    const std::vector<std::int16_t> samples = Generate(Signal);
    TFineMeter meter(Signal.Rate, 1.0, 0.25);
    TFineEstimator full(Signal.Rate, static_cast<std::size_t>(Signal.Rate));
    std::vector<TCompared> compared;
    constexpr std::size_t kBlock = 5000;
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        const std::size_t length = std::min(kBlock, samples.size() - at);
        meter.Append(std::span(samples).subspan(at, length), [&](const TFineResult& Result,
                                                                 std::int64_t End) {
            const auto window = std::span(samples).subspan(
                static_cast<std::size_t>(End) - Result.WindowSamples, Result.WindowSamples);
            compared.push_back(
                {Result, full.Estimate(window), static_cast<double>(End) / Signal.Rate});
        });
    }
    return compared;
}

TSignal Signal(std::vector<TTone> Tones, double SnrDb = 0.0, double Seconds = 8.0) {
    TSignal signal;
    signal.Seconds = Seconds;
    signal.Tones = std::move(Tones);
    if (SnrDb != 0.0) {
        signal.NoiseRms = NoiseForSnr(signal.Tones.back().Amplitude, SnrDb);
    }
    return signal;
}

// Between full estimates the windows are read from the tracked tone's sums: the same status,
// the frequency within a hundredth of its uncertainty, the phase, level and harmonics as the
// full estimate gives them, for every kind of steady signal.
TEST(FineTracker, TrackedReadingsAreThoseOfFullEstimates) {
    TSignal drifting = Signal({}, 0.0, 12.0);
    drifting.Dither = 1.0;
    drifting.Shape = FrequencyDrift(997.3, 997.3 * 0.01e-6, 0.5);
    TSignal eightBit = Signal({{997.3, 0.5, 0.2}});
    eightBit.Bits = 8;
    TSignal slower = Signal({{997.3, 0.5, 0.2}});
    slower.Rate = 44100;
    std::vector<TTone> withHum = HumTones(50.0, 0.25 / std::sqrt(10.0));
    withHum.push_back({1000.0, 0.25, 0.1});
    std::vector<TTone> harmonics{{440.3, 0.3, 0.0}, {880.6, 0.2, 1.0}, {1320.9, 0.25, 2.0}};
    const struct {
        const char* Name;
        TSignal Signal;
    } cases[] = {
        {"clean 997.3 Hz", Signal({{997.3, 0.5, 0.2}})},
        {"10.3 Hz", Signal({{10.3, 0.5, 0.2}})},
        {"21999.7 Hz", Signal({{21999.7, 0.5, 0.2}})},
        {"20 dB SNR", Signal({{1000.0, 0.25, 0.3}}, 20.0)},
        {"3 dB SNR", Signal({{1000.0, 0.25, 0.3}}, 3.0)},
        {"drifting 0.01 ppm/s", drifting},
        {"8-bit", eightBit},
        {"44.1 kHz", slower},
        {"440 Hz with harmonics", Signal(harmonics)},
        {"sawtooth, 40 dB SNR", Signal(SawtoothTones(1000.0, 0.3, 48000), 40.0)},
        {"hum 10 dB below, 40 dB SNR", Signal(withHum, 40.0)},
    };
    for (const auto& [name, signal] : cases) {
        SCOPED_TRACE(name);
        const std::vector<TCompared> windows = Compare(signal);
        // The full estimates' own noise floor moves from window to window (most for a clean
        // tone, whose "noise" is its rounding and its skirt): the tracked windows' uncertainty
        // and SNR stay within what the full ones give over the same stretch.
        double fewestHz = INFINITY, mostHz = 0.0, lowestDb = INFINITY, highestDb = -INFINITY;
        for (const TCompared& window : windows) {
            fewestHz = std::min(fewestHz, window.Full.UncertaintyHz);
            mostHz = std::max(mostHz, window.Full.UncertaintyHz);
            lowestDb = std::min(lowestDb, window.Full.SnrDb);
            highestDb = std::max(highestDb, window.Full.SnrDb);
        }
        bool anyTracked = false;
        for (const TCompared& window : windows) {
            SCOPED_TRACE("window ending at " + std::to_string(window.Seconds) + " s");
            const TFineResult& tracked = window.Tracked;
            const TFineResult& full = window.Full;
            ASSERT_EQ(tracked.Status, full.Status);
            ASSERT_TRUE(full.HasFrequency());
            EXPECT_NEAR(tracked.FrequencyHz, full.FrequencyHz, 0.01 * full.UncertaintyHz);
            EXPECT_GE(tracked.UncertaintyHz, 0.95 * fewestHz);
            EXPECT_LE(tracked.UncertaintyHz, 1.05 * mostHz);
            EXPECT_NEAR(std::remainder(tracked.PhaseRad - full.PhaseRad, 2.0 * std::numbers::pi),
                        0.0, 0.05 * full.PhaseStdRad + 1e-9);
            EXPECT_GE(tracked.SnrDb, lowestDb - 0.2);
            EXPECT_LE(tracked.SnrDb, highestDb + 0.2);
            EXPECT_NEAR(tracked.LevelDbfs, full.LevelDbfs, 0.01);
            EXPECT_EQ(tracked.Harmonics, full.Harmonics);
            EXPECT_EQ(tracked.HumHz.has_value(), full.HumHz.has_value());
            anyTracked = anyTracked || tracked.FrequencyHz != full.FrequencyHz;
        }
        // A tracked reading is not the full estimate to the last bit (of a tone that is no whole
        // number of periods in the window).
        EXPECT_TRUE(anyTracked);
    }
}

// What comes up beside the tone, or in its place, is seen as a full estimate sees it: at once
// when it changes the fit (a step, a second tone, the tone gone), and a weak hum within the
// few seconds between full estimates.
TEST(FineTracker, AChangeIsSeenAsAFullEstimateSeesIt) {
    const auto after = [](double At, std::function<double(double)> Added) {
        return [=](double t, double Value) { return t < At ? Value : Value + Added(t); };
    };
    const auto tone = [](double Hz, double Amplitude) {
        return [=](double t) { return Amplitude * std::sin(2.0 * std::numbers::pi * Hz * t); };
    };
    TSignal stepped = Signal({}, 0.0, 8.0);
    stepped.Shape = FrequencyStep(1000.0, 1010.0, 3.1, 0.5);
    TSignal second = Signal({{1000.0, 0.4, 0.0}}, 40.0);
    second.Shape = after(3.1, tone(1300.0, 0.3));
    TSignal gone = Signal({{1000.0, 0.4, 0.0}});
    gone.NoiseRms = 0.01;
    gone.Shape = [](double t, double Value) { return t < 3.1 ? Value : 0.0; };
    const struct {
        const char* Name;
        TSignal Signal;
    } cases[] = {{"a step", stepped}, {"a second tone", second}, {"the tone gone", gone}};
    for (const auto& [name, signal] : cases) {
        SCOPED_TRACE(name);
        for (const TCompared& window : Compare(signal)) {
            SCOPED_TRACE("window ending at " + std::to_string(window.Seconds) + " s");
            EXPECT_EQ(window.Tracked.Status, window.Full.Status);
            if (window.Full.HasFrequency()) {
                EXPECT_NEAR(window.Tracked.FrequencyHz, window.Full.FrequencyHz,
                            0.01 * window.Full.UncertaintyHz + 1e-9);
            }
        }
    }

    // Hum 35 dB under a tone at 20 dB SNR stands out of the spectrum's floor, but it adds too
    // little to the fit's residual to be seen there: it is told from the next full estimate on.
    TSignal hum = Signal({{1000.0, 0.4, 0.0}}, 20.0, 12.0);
    hum.Shape = after(3.1, tone(50.0, 0.4 * std::sqrt(3e-4)));
    double told = 0.0;
    for (const TCompared& window : Compare(hum)) {
        SCOPED_TRACE("window ending at " + std::to_string(window.Seconds) + " s");
        EXPECT_EQ(window.Tracked.Status, TFineStatus::Ok);
        if (window.Seconds >= 4.1) {
            ASSERT_TRUE(window.Full.HumHz);
        }
        if (told == 0.0 && window.Tracked.HumHz) {
            told = window.Seconds;
        }
        if (told != 0.0) {
            EXPECT_TRUE(window.Tracked.HumHz);
        }
    }
    EXPECT_GT(told, 0.0);
    EXPECT_LE(told, 4.1 + 4.0);
}

}  // namespace
}  // namespace kolebnik
