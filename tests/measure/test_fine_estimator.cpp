/*
 * Checks the single-window frequency estimator on synthetic sound whose true frequency is known. A
 * TSignal describes the tones, offset, noise, dither, bit depth and an optional shape over time.
 * EstimateOf turns it into samples and measures them, and the test compares the reading, its
 * stated uncertainty and its status with what was put in. Noiseless cases bound the error of one
 * reading, while noisy ones repeat over seeds and judge scatter and coverage together. The later
 * tests cover what must be refused or flagged: noise, a second tone, a changing window and
 * clipping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "measure/FineEstimator.h"
#include "tests/measure/GeneratedSignals.h"

namespace kolebnik {
namespace {

using testing::FrequencyDrift;
using testing::FrequencyStep;
using testing::Generate;
using testing::HumTones;
using testing::NoiseForSnr;
using testing::TNoiseColour;
using testing::TSignal;
using testing::TTone;

// The whole generated signal is one window, because the estimator is built for exactly as many
// samples as Generate returns. A new estimator is made on each call, so no case can depend on the
// one before it.
TFineResult EstimateOf(const TSignal& Signal) {
    const std::vector<std::int16_t> samples = Generate(Signal);
    TFineEstimator estimator(Signal.Rate, samples.size());
    return estimator.Estimate(samples);
}

// Signed: a reading that is too high gives a positive value, so callers take the absolute value.
// Reading 1000.001 Hz for a true 1000 Hz gives 1 ppm.
double PpmError(const TFineResult& Result, double TrueHz) {
    return (Result.FrequencyHz - TrueHz) / TrueHz * 1e6;
}

// Text for failure messages. std::to_string keeps six decimals, so an uncertainty below half a
// microhertz prints as 0.000000 although it is not zero.
std::string Describe(const TFineResult& Result) {
    return std::string(FineStatusName(Result.Status)) + " " + std::to_string(Result.FrequencyHz) +
           " Hz ±" + std::to_string(Result.UncertaintyHz) + ", SNR " +
           std::to_string(Result.SnrDb) + " dB";
}

struct TCleanCase {
    double Hz;
    std::int32_t Rate;
    int Bits;
};

TEST(FineEstimator, CleanTonesAreRightToHundredthsOfAPpmAcrossTheRange) {
    // Five frequencies, two rates and two bit depths make 20 cases. At 44100 samples a second the
    // periods fall differently on the sample grid than at 48000.
    std::vector<TCleanCase> cases;
    for (double hz : {10.0, 100.0, 997.3, 10000.0, 22000.0}) {
        for (std::int32_t rate : {48000, 44100}) {
            for (int bits : {16, 8}) {
                cases.push_back({hz, rate, bits});
            }
        }
    }
    for (const TCleanCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Hz) + " Hz at " + std::to_string(c.Rate) + ", " +
                     std::to_string(c.Bits) + " bits");
        TSignal signal;
        signal.Rate = c.Rate;
        signal.Bits = c.Bits;
        signal.Tones = {{c.Hz, 0.5, 0.3}};
        const TFineResult result = EstimateOf(signal);
        EXPECT_EQ(result.Status, TFineStatus::Ok) << Describe(result);
        // The bound is relative, so it tightens with the frequency: 0.05 ppm is 0.0011 Hz at 22000
        // Hz but only 0.0000005 Hz at 10 Hz.
        EXPECT_LE(std::abs(PpmError(result, c.Hz)), 0.05) << Describe(result);
        EXPECT_LE(std::abs(result.FrequencyHz - c.Hz), result.UncertaintyHz) << Describe(result);
        // Amplitude 0.5 is 20 * log10(0.5) = -6.02 dB relative to a full-scale sine.
        EXPECT_NEAR(result.LevelDbfs, -6.02, 0.05);
        // Rounding is the only noise here. The ideal figure, 6.02 * bits + 1.76 dB less the 6.02
        // dB of level, is about 92 dB for 16 bits and 44 dB for 8, so both limits leave a few dB
        // of room.
        EXPECT_GT(result.SnrDb, c.Bits == 16 ? 85.0 : 40.0);
    }
}

// Over many windows of noise the scatter stays near the Cramer-Rao bound and the stated
// uncertainty covers about 95 % of the errors.
TEST(FineEstimator, NoisyToneScattersNearTheBoundAndItsUncertaintyCoversTheError) {
    constexpr int kWindows = 40;
    constexpr double kAmplitude = 0.25;
    for (double snrDb : {20.0, 3.0}) {
        SCOPED_TRACE(std::to_string(snrDb) + " dB SNR");
        double squares = 0.0;
        int covered = 0;
        for (int w = 0; w < kWindows; ++w) {
            TSignal signal;
            // The starting phase moves by 0.1 rad a window, from 0 to 3.9, so the scatter is not
            // that of one favourable phase.
            signal.Tones = {{1000.0, kAmplitude, 0.1 * w}};
            signal.NoiseRms = NoiseForSnr(kAmplitude, snrDb);
            signal.Seed = 100 + static_cast<std::uint64_t>(w);
            const TFineResult result = EstimateOf(signal);
            ASSERT_EQ(result.Status, TFineStatus::Ok) << Describe(result);
            const double error = result.FrequencyHz - 1000.0;
            squares += error * error;
            covered += std::abs(error) <= result.UncertaintyHz ? 1 : 0;
            EXPECT_NEAR(result.SnrDb, snrDb, 0.5);
        }
        // Errors are taken from the true 1000 Hz and not from their own mean, so a constant bias
        // fails the bound just as a wide spread does.
        const double scatter = std::sqrt(squares / kWindows);
        EXPECT_LE(scatter, 2.0 * testing::CramerRaoHz(snrDb, 48000, 48000));
        // 32 of 40 windows must be covered. At 95 % coverage 38 are expected; the gap allows for
        // chance in so small a sample.
        EXPECT_GE(covered, kWindows * 8 / 10);
    }
}

// TrueHz is the expected reading in the periodic-signal test, but in the several-tones test it
// holds the frequency of the second tone in the list.
struct TToneCase {
    const char* Name;
    TSignal Signal;
    double TrueHz;
};

TSignal Tones(std::vector<TTone> List, double Dc = 0.0, double NoiseRms = 0.0) {
    TSignal signal;
    signal.Tones = std::move(List);
    signal.Dc = Dc;
    signal.NoiseRms = NoiseRms;
    return signal;
}

// Quiet tones, offsets, harmonics in any phase and hum: one steady periodic signal each,
// read at its fundamental, within the uncertainty the fit states.
TEST(FineEstimator, PeriodicSignalsReadTheirFundamental) {
    // The fundamental need not be the loudest part: in one case 600 Hz is 12 dB above 200 Hz, and
    // in the hum case 150 Hz has twice the amplitude of 50 Hz. Picking the highest spectral peak
    // would fail both.
    const std::vector<TToneCase> cases = {
        {"-60 dBFS", Tones({{1000.0, 0.001}}), 1000.0},
        {"-60 dBFS low", Tones({{40.0, 0.001}}), 40.0},
        {"DC offset", Tones({{1000.0, 0.5}}, 0.4), 1000.0},
        {"negative DC at 10 Hz", Tones({{10.0, 0.5}}, -0.45), 10.0},
        {"harmonics in phase", Tones({{440.0, 0.3}, {880.0, 0.2}, {1320.0, 0.25}}), 440.0},
        {"harmonics in the other phase",
         Tones({{440.0, 0.3}, {880.0, 0.2, std::numbers::pi}, {1320.0, 0.25, 2.0}}), 440.0},
        {"third harmonic louder", Tones({{200.0, 0.1}, {600.0, 0.4, 1.0}}), 200.0},
        {"square-like at 25 Hz",
         Tones({{25.0, 0.4}, {75.0, 0.4 / 3}, {125.0, 0.4 / 5}, {175.0, 0.4 / 7}}), 25.0},
        {"mains hum",
         Tones({{50.0, 0.1}, {150.0, 0.2, std::numbers::pi}, {250.0, 0.05, 1.0}}, 0.0, 0.001),
         50.0},
    };
    for (const TToneCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TFineResult result = EstimateOf(c.Signal);
        EXPECT_EQ(result.Status, TFineStatus::Ok) << Describe(result);
        // The floor of 0.05 ppm, 0.00005 Hz at 1000 Hz, keeps a noiseless case from failing when
        // its stated uncertainty is smaller still.
        EXPECT_LE(std::abs(result.FrequencyHz - c.TrueHz),
                  std::max(result.UncertaintyHz, 0.05e-6 * c.TrueHz))
            << Describe(result);
        // Without this limit the check above could pass on a poor reading that merely states a
        // huge uncertainty. At 1000 Hz it allows 0.005 Hz.
        EXPECT_LT(result.UncertaintyHz, 5e-6 * c.TrueHz) << Describe(result);
    }
}

// The first list is taken by value, so the caller's own list stays as it was and can be reused for
// another case.
std::vector<TTone> With(std::vector<TTone> Tones, const std::vector<TTone>& More) {
    Tones.insert(Tones.end(), More.begin(), More.end());
    return Tones;
}

// Db counts downwards, so a positive value makes a weaker tone: 26 dB below amplitude 0.5 is 0.5 *
// 10^(-1.3), about 0.025. Only the amplitude of Tone is used; the phase is fixed at 0.7.
TTone Below(TTone Tone, double Hz, double Db) {
    return {Hz, Tone.Amplitude * std::pow(10.0, -Db / 20.0), 0.7};
}

// An empty HumHz is an expectation too: the estimator must then report no hum at all.
struct TBenchCase {
    const char* Name;
    TSignal Signal;
    double TrueHz;
    TFineStatus Status;
    std::optional<double> HumHz;
};

// What a bench meets beside its tone: a weaker component near a subharmonic, mains hum with
// its harmonics, rounding near the last bit, a sine at full scale. The reading is the tone,
// within its uncertainty, and never a confident reading of something else.
TEST(FineEstimator, TheToneIsReadNotWhatIsBesideIt) {
    const TTone tone{1000.0, 0.5};
    // Amplitudes here are close to one rounding step: 1.3 / 32768 is 1.3 steps at 16 bits, and
    // 0.01 at 8 bits is 0.01 * 128 = 1.28 steps. Rounding then distorts the wave heavily.
    const auto quantised = [](double Hz, double Amplitude, int Bits, double Dither) {
        TSignal signal = Tones({{Hz, Amplitude, 0.3}});
        signal.Bits = Bits;
        signal.Dither = Dither;
        return signal;
    };
    TSignal humAndNoise =
        Tones(With({{997.3, 0.5}}, HumTones(50.0, 0.05)), 0.0, NoiseForSnr(0.5, 40.0));
    const std::vector<TBenchCase> cases = {
        {"500 Hz at -26 dB", Tones({tone, Below(tone, 500.0, 26.0)}), 1000.0, TFineStatus::Ok, {}},
        {"333.3 Hz at -26 dB",
         Tones({tone, Below(tone, 1000.0 / 3, 26.0)}),
         1000.0,
         TFineStatus::Ok,
         {}},
        {"250 Hz at -20 dB", Tones({tone, Below(tone, 250.0, 20.0)}), 1000.0, TFineStatus::Ok, {}},
        {"200 Hz at -29 dB", Tones({tone, Below(tone, 200.0, 29.0)}), 1000.0, TFineStatus::Ok, {}},
        {"501 Hz at -10 dB", Tones({tone, Below(tone, 501.0, 10.0)}), 1000.0, TFineStatus::Ok, {}},
        {"335 Hz at -26 dB", Tones({tone, Below(tone, 335.0, 26.0)}), 1000.0, TFineStatus::Ok, {}},
        {"50 Hz hum at -10 dB", Tones(With({tone}, HumTones(50.0, 0.5 / std::sqrt(10.0)))), 1000.0,
         TFineStatus::Ok, 50.0},
        {"440 Hz, 50 Hz hum at -10 dB", Tones(With({{440.0, 0.5}}, HumTones(50.0, 0.158))), 440.0,
         TFineStatus::Ok, 50.0},
        {"1200 Hz, 60 Hz hum at -10 dB", Tones(With({{1200.0, 0.5}}, HumTones(60.0, 0.158))),
         1200.0, TFineStatus::Ok, 60.0},
        {"997.3 Hz, hum at -20 dB, 40 dB SNR", humAndNoise, 997.3, TFineStatus::Ok, 50.0},
        {"an equal 50 Hz hum", Tones({tone, {50.0, 0.5, 1.0}}), 1000.0, TFineStatus::SeveralTones,
         50.0},
        {"15 kHz at 1.3 steps, 16 bits",
         quantised(15000.0, 1.3 / 32768, 16, 0.0),
         15000.0,
         TFineStatus::Ok,
         {}},
        {"15 kHz at -40 dBFS, 8 bits",
         quantised(15000.0, 0.01, 8, 0.0),
         15000.0,
         TFineStatus::Ok,
         {}},
        {"15 kHz at 1.3 steps, dithered",
         quantised(15000.0, 1.3 / 32768, 16, 1.0),
         15000.0,
         TFineStatus::Ok,
         {}},
        {"0 dBFS", Tones({{1000.0, 1.0}}), 1000.0, TFineStatus::Ok, {}},
        {"0 dBFS at 10 Hz", Tones({{10.0, 1.0}}), 10.0, TFineStatus::Ok, {}},
    };
    for (const TBenchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TFineResult result = EstimateOf(c.Signal);
        EXPECT_EQ(result.Status, c.Status) << Describe(result);
        EXPECT_LE(std::abs(result.FrequencyHz - c.TrueHz),
                  std::max(result.UncertaintyHz, 0.05e-6 * c.TrueHz))
            << Describe(result);
        // This must be an ASSERT: the lines below dereference both values, so a mismatch has to
        // end the test first.
        ASSERT_EQ(result.HumHz.has_value(), c.HumHz.has_value()) << Describe(result);
        if (c.HumHz) {
            EXPECT_NEAR(*result.HumHz, *c.HumHz, 0.1);
            // The 0.1 dB of slack is for the case with hum as strong as the tone, where the two
            // levels may come out either way round.
            EXPECT_LT(result.HumLevelDbfs, result.LevelDbfs + 0.1);
        }
    }
}

// The printed 95 % interval is as wide as the real scatter over many windows, and covers
// about 95 % of the errors, whatever the wave and the noise: harmonics and hum are no noise.
TEST(FineEstimator, TheUncertaintyMatchesTheScatterForEveryWave) {
    constexpr int kWindows = 30;
    const std::vector<std::pair<const char*, std::vector<TTone>>> waves = {
        {"sine", {{1000.0, 0.5}}},
        {"square", testing::SquareTones(1000.0, 0.5, 48000)},
        {"sawtooth", testing::SawtoothTones(1000.0, 0.4, 48000)},
        {"tone with hum", With({{1000.0, 0.5}}, HumTones(50.0, 0.15))},
    };
    for (const auto& [name, wave] : waves) {
        for (double snrDb : {40.0, 20.0, 0.0}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(snrDb) + " dB SNR");
            double squares = 0.0;
            double printed = 0.0;
            int covered = 0;
            for (int w = 0; w < kWindows; ++w) {
                TSignal signal = Tones(wave);
                // Noise is set against the power of the complete wave, harmonics and hum included.
                // At 20 dB its power is a hundredth of that, and at 0 dB the two are equal.
                signal.NoiseRms = std::sqrt(testing::PowerOf(wave) / std::pow(10.0, snrDb / 10.0));
                signal.Seed = 300 + static_cast<std::uint64_t>(w);
                const TFineResult result = EstimateOf(signal);
                ASSERT_TRUE(result.HasFrequency()) << Describe(result);
                const double error = result.FrequencyHz - 1000.0;
                squares += error * error;
                printed += result.UncertaintyHz;
                covered += std::abs(error) <= result.UncertaintyHz ? 1 : 0;
                // The tone with hum is left out because PowerOf was given the hum as well, so
                // snrDb is not the ratio of the tone alone to the noise.
                if (snrDb >= 20.0 && std::string_view(name) != "tone with hum") {
                    EXPECT_NEAR(result.SnrDb, snrDb, 1.5) << Describe(result);
                }
            }
            // 1.959964 standard deviations hold 95 % of normally distributed errors, which puts
            // the measured scatter on the same scale as the printed interval.
            const double scatter95 = 1.959964 * std::sqrt(squares / kWindows);
            // A ratio of 1 means the mean printed interval equals the measured one. The limits are
            // uneven: stating up to three times too much is accepted, but stating under 0.7 of the
            // scatter is not.
            const double ratio = printed / kWindows / scatter95;
            EXPECT_GE(ratio, 0.7);
            EXPECT_LE(ratio, 3.0);
            // Integer arithmetic: 30 * 85 / 100 is 25, so at least 25 of the 30 windows must be
            // covered.
            EXPECT_GE(covered, kWindows * 85 / 100);
        }
    }
}

// A card warming up drifts by up to about 0.01 ppm a second: that is steady, and the drift's
// spread over the window is in the uncertainty of its mean frequency. The converter's own
// noise (dither) is there: a noiseless tone of a whole number of periods rounds to a pattern
// that slides with the drift.
TEST(FineEstimator, ASlowDriftIsSteadyAndInsideItsUncertainty) {
    for (double ppmPerSecond : {0.005, 0.01}) {
        SCOPED_TRACE(std::to_string(ppmPerSecond) + " ppm/s");
        for (int w = 0; w < 4; ++w) {
            const double start = 1000.0 * (1.0 + w * 1e-6);
            const double rate = start * ppmPerSecond * 1e-6;
            TSignal signal;
            signal.Dither = 1.0;
            signal.Seed = 10 + static_cast<std::uint64_t>(w);
            signal.Shape = FrequencyDrift(start, rate, 0.5);
            const TFineResult result = EstimateOf(signal);
            EXPECT_EQ(result.Status, TFineStatus::Ok) << Describe(result);
            // The true value is the mean over the one-second window, half the drift above the
            // start. For 1000 Hz at 0.01 ppm/s the drift is 0.00001 Hz, so the mean lies 0.000005
            // Hz higher.
            EXPECT_LE(std::abs(result.FrequencyHz - (start + rate / 2)), result.UncertaintyHz)
                << Describe(result);
        }
    }
}

TEST(FineEstimator, NoiseAloneSilenceAndOffsetAloneHaveNoSignal) {
    std::vector<TSignal> signals;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        TSignal noise;
        noise.NoiseRms = 0.1;
        noise.Seed = seed;
        signals.push_back(noise);
    }
    signals.push_back(TSignal{});
    signals.push_back(Tones({}, 0.3));
    TSignal quietNoise;
    // One 16-bit step RMS, so the samples are mostly small whole steps around zero.
    quietNoise.NoiseRms = 1.0 / 32768;
    signals.push_back(quietNoise);
    for (TNoiseColour colour : {TNoiseColour::Pink, TNoiseColour::Brown}) {
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            TSignal noise;
            noise.NoiseRms = 0.1;
            noise.Colour = colour;
            noise.Seed = seed;
            signals.push_back(noise);
        }
    }
    for (const TSignal& signal : signals) {
        const TFineResult result = EstimateOf(signal);
        EXPECT_EQ(result.Status, TFineStatus::NoSignal) << Describe(result);
        EXPECT_FALSE(result.HasFrequency());
        // Zero here means that there is no reading, not a perfect one, so HasFrequency has to be
        // asked before the uncertainty is used.
        EXPECT_EQ(result.UncertaintyHz, 0.0);
    }
}

TEST(FineEstimator, ASecondToneWithinSixDecibelsMakesSeveralTones) {
    // The fifth is the hard pair: 1000 and 1500 Hz are also the second and third harmonics of 500
    // Hz, yet they must count as two tones.
    const std::vector<TToneCase> cases = {
        {"equal", Tones({{1000.0, 0.3}, {1300.0, 0.3}}), 1300.0},
        {"equal, low", Tones({{440.0, 0.3}, {620.0, 0.3, 1.0}}), 620.0},
        {"3 dB weaker", Tones({{2000.0, 0.4}, {3100.0, 0.28}}), 3100.0},
        {"a fifth", Tones({{1000.0, 0.3}, {1500.0, 0.3}}), 1500.0},
    };
    for (const TToneCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TFineResult result = EstimateOf(c.Signal);
        EXPECT_EQ(result.Status, TFineStatus::SeveralTones) << Describe(result);
        const double first = c.Signal.Tones[0].Hz;
        // Either tone may be taken as the main one. If 1000 and 1300 Hz read as 1300, the second
        // tone must be 1000, and the other way round.
        const double other = std::abs(result.FrequencyHz - first) < 1.0 ? c.TrueHz : first;
        ASSERT_TRUE(result.SecondToneHz.has_value());
        EXPECT_NEAR(*result.SecondToneHz, other, 0.5);
    }
}

TEST(FineEstimator, AWeakSecondToneIsToldOfButTheReadingStaysOk) {
    const TFineResult result = EstimateOf(Tones({{1000.0, 0.5}, {1730.5, 0.05}}));
    EXPECT_EQ(result.Status, TFineStatus::Ok) << Describe(result);
    ASSERT_TRUE(result.SecondToneHz.has_value());
    // 1730.5 Hz lies midway between two 1 Hz bins, so naming the nearest bin would be off by 0.5
    // Hz, ten times the tolerance.
    EXPECT_NEAR(*result.SecondToneHz, 1730.5, 0.05);
    EXPECT_NEAR(result.SecondToneBelowDb, 20.0, 0.2) << "half a bin off, as strong as on one";
    EXPECT_NEAR(result.FrequencyHz, 1000.0, result.UncertaintyHz);
    EXPECT_FALSE(EstimateOf(Tones({{1000.0, 0.5}})).SecondToneHz.has_value());
}

TEST(FineEstimator, AWindowThatChangesIsUnsteady) {
    // Shape receives the time in seconds and the sample made from the tone list. Before At the
    // sample passes unchanged, and from then on Change replaces it.
    const auto from = [](double At, auto Change) {
        TSignal signal = Tones({{1000.0, 0.5}});
        signal.Shape = [At, Change](double t, double v) { return t < At ? v : Change(v); };
        return signal;
    };
    const auto silent = [](double) { return 0.0; };
    TSignal step;
    step.Shape = FrequencyStep(1000.0, 1010.0, 0.5, 0.5);
    TSignal smallStep;
    // 50 ppm of 1000 Hz is 0.05 Hz, a twentieth of a 1 Hz bin, so the spectral peak hardly moves
    // and cannot reveal the step by itself.
    smallStep.Shape = FrequencyStep(1000.0, 1000.05, 0.6, 0.5);
    TSignal lowStep;
    lowStep.Shape = FrequencyStep(20.0, 20.5, 0.4, 0.5);
    TSignal starts = Tones({{1000.0, 0.5}});
    starts.Shape = [](double t, double v) { return t < 0.7 ? 0.0 : v; };
    TSignal gap = Tones({{1000.0, 0.5}});
    // The 60 ms of silence are centred on the window, so both halves have the same level and
    // comparing their loudness would show nothing.
    gap.Shape = [](double t, double v) { return t > 0.47 && t < 0.53 ? 0.0 : v; };
    TSignal earlyGap = Tones({{1000.0, 0.5}});
    earlyGap.Shape = [](double t, double v) { return t > 0.2 && t < 0.28 ? 0.0 : v; };
    const std::vector<std::pair<const char*, TSignal>> cases = {
        {"frequency step", step},
        {"step of 50 ppm", smallStep},
        {"step at 20 Hz", lowStep},
        {"tone starts", starts},
        {"tone stops", from(0.85, silent)},
        {"gap at the middle", gap},
        {"gap early", earlyGap},
        {"level halves", from(0.3, [](double v) { return 0.5 * v; })},
    };
    for (const auto& [name, signal] : cases) {
        SCOPED_TRACE(name);
        // The second EstimateOf call runs only when the check fails, since gtest evaluates a
        // streamed message only then.
        EXPECT_EQ(EstimateOf(signal).Status, TFineStatus::Unsteady) << Describe(EstimateOf(signal));
    }
}

TEST(FineEstimator, SamplesAtFullScaleMakeItClippedWithTheFrequencyStillGiven) {
    for (int bits : {16, 8}) {
        // Cutting the peaks of a tone at 1.5 times full scale flattens them alike in each period,
        // so the period survives and the frequency can still be read to 1 ppm. Merely touching
        // full scale is not clipping: the bench case of amplitude 1.0 expects Ok.
        TSignal signal = Tones({{1000.0, 1.5}});
        signal.Bits = bits;
        const TFineResult result = EstimateOf(signal);
        EXPECT_EQ(result.Status, TFineStatus::Clipped);
        EXPECT_NEAR(result.FrequencyHz, 1000.0, 1e-3);
    }
    // A tone that stays just below full scale is not clipped.
    EXPECT_EQ(EstimateOf(Tones({{1000.0, 0.99}})).Status, TFineStatus::Ok);
}

TEST(FineEstimator, ResultCarriesTheWindowsSpectrum) {
    const TFineResult result = EstimateOf(Tones({{1000.0, 0.5}}));
    ASSERT_NE(result.Spectrum, nullptr);
    EXPECT_DOUBLE_EQ(result.Spectrum->BinHz, 1.0);
    const std::vector<float>& power = result.Spectrum->Power;
    // A window of 48000 real samples has 48000 / 2 + 1 bins, from 0 to 24000 Hz inclusive. At 1 Hz
    // a bin, the index is also the frequency, which the peak check below relies on.
    ASSERT_EQ(power.size(), 24001u);
    const auto peak = std::max_element(power.begin(), power.end()) - power.begin();
    EXPECT_EQ(peak, 1000);
    EXPECT_NEAR(result.Spectrum->Db(static_cast<std::size_t>(peak)), -6.02, 0.05);
}

TEST(FineEstimator, StatusNamesAndWords) {
    // The name is one hyphenated word and the second form is plain text, so they differ only where
    // a status has two words.
    const std::vector<std::tuple<TFineStatus, const char*, const char*>> cases = {
        {TFineStatus::Ok, "ok", "ok"},
        {TFineStatus::NoSignal, "no-signal", "no signal"},
        {TFineStatus::SeveralTones, "several-tones", "several tones"},
        {TFineStatus::Unsteady, "unsteady", "unsteady"},
        {TFineStatus::Clipped, "clipped", "clipped"},
    };
    for (const auto& [status, name, words] : cases) {
        EXPECT_EQ(FineStatusName(status), name);
        EXPECT_EQ(FineStatusWords(status), words);
    }
}

}  // namespace
}  // namespace kolebnik
