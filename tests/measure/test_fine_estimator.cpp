/*
 * Checks a frequency estimator against generated signals whose true content is known. The signal
 * tests fill a TSignal, EstimateOf turns it into samples and makes one estimate, and the checks
 * compare status, frequency, stated uncertainty, level and noise with what went in. No estimator
 * is shared between calls, so the tests do not depend on their order. They move from steady tones
 * through noise, harmonics and second tones to windows that change or clip, and end with the
 * attached spectrum and the status texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "measure/FineEstimator.h"
#include "tests/measure/GeneratedSignals.h"

namespace kolebnik {
namespace {

using testing::FrequencyStep;
using testing::Generate;
using testing::NoiseForSnr;
using testing::TSignal;
using testing::TTone;

// The estimator is built for exactly this rate and sample count, so a signal of another length or
// rate needs a new one and nothing carries over from an earlier estimate.
TFineResult EstimateOf(const TSignal& Signal) {
    const std::vector<std::int16_t> samples = Generate(Signal);
    TFineEstimator estimator(Signal.Rate, samples.size());
    return estimator.Estimate(samples);
}

// Signed, so callers take the absolute value, and TrueHz must not be zero. Reading 1000.00005 Hz
// for a true 1000 Hz gives 0.05 ppm.
double PpmError(const TFineResult& Result, double TrueHz) {
    return (Result.FrequencyHz - TrueHz) / TrueHz * 1e6;
}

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
    // The loops cross five frequencies, two rates and two sample widths into 20 cases. The lowest
    // tone fits only ten periods into a second, and 22000 Hz lies just below half of 44100.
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
        // The limit is relative: 0.05 ppm is 0.0000005 Hz at 10 Hz but 0.0011 Hz at 22000 Hz.
        EXPECT_LE(std::abs(PpmError(result, c.Hz)), 0.05) << Describe(result);
        // The error must also lie inside the stated uncertainty, so an estimate that is accurate
        // but claims too much still fails.
        EXPECT_LE(std::abs(result.FrequencyHz - c.Hz), result.UncertaintyHz) << Describe(result);
        // An amplitude of 0.5 is 20 * log10(0.5) = -6.02 dB against full scale.
        EXPECT_NEAR(result.LevelDbfs, -6.02, 0.05);
        // Ideal rounding to 16 bits leaves about 92 dB for a tone at half of full scale, and to 8
        // bits about 44 dB, so the floors sit a few decibels below that.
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
            // The phase moves from 0 to 3.9 over the windows, so the result does not hang on one
            // starting phase.
            signal.Tones = {{1000.0, kAmplitude, 0.1 * w}};
            signal.NoiseRms = NoiseForSnr(kAmplitude, snrDb);
            // Each window gets its own seed, from 100 to 139, which varies the noise yet repeats
            // the same on every run.
            signal.Seed = 100 + static_cast<std::uint64_t>(w);
            const TFineResult result = EstimateOf(signal);
            ASSERT_EQ(result.Status, TFineStatus::Ok) << Describe(result);
            const double error = result.FrequencyHz - 1000.0;
            squares += error * error;
            covered += std::abs(error) <= result.UncertaintyHz ? 1 : 0;
            EXPECT_NEAR(result.SnrDb, snrDb, 0.5);
        }
        // Errors are taken from the true 1000 Hz and not from their own mean, so a constant bias
        // raises this figure as well as random scatter does.
        const double scatter = std::sqrt(squares / kWindows);
        EXPECT_LE(scatter, 2.0 * testing::CramerRaoHz(snrDb, 48000, 48000));
        // This asks for 32 of 40 windows. Coverage of 95 % would give 38 on average, and the gap
        // leaves room for chance in so small a set.
        EXPECT_GE(covered, kWindows * 8 / 10);
    }
}

// TrueHz depends on the test: the fundamental for periodic signals, but the second tone in the
// list where two tones compete.
struct TToneCase {
    const char* Name;
    TSignal Signal;
    double TrueHz;
};

// An empty list is allowed and gives the offset and noise alone. Fields not set here, such as the
// rate and seed, keep the defaults of TSignal.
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
    // The fundamental need not be the strongest part: at 200 Hz the third harmonic is four times,
    // or 12 dB, louder. Offsets and sums stay within full scale, for example 0.4 + 0.5 = 0.9, so
    // clipping does not decide the status.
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
        // The 0.05 ppm floor, 0.00005 Hz at 1000 Hz, takes over when the stated uncertainty is
        // smaller than that.
        EXPECT_LE(std::abs(result.FrequencyHz - c.TrueHz),
                  std::max(result.UncertaintyHz, 0.05e-6 * c.TrueHz))
            << Describe(result);
        // Without this cap a huge uncertainty would let the check above pass for a bad reading. At
        // 1000 Hz it must stay below 0.005 Hz.
        EXPECT_LT(result.UncertaintyHz, 5e-6 * c.TrueHz) << Describe(result);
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
    // An RMS of one 16-bit step, where rounding to whole steps shapes the samples as much as the
    // noise itself.
    quietNoise.NoiseRms = 1.0 / 32768;
    signals.push_back(quietNoise);
    for (const TSignal& signal : signals) {
        const TFineResult result = EstimateOf(signal);
        EXPECT_EQ(result.Status, TFineStatus::NoSignal) << Describe(result);
        EXPECT_FALSE(result.HasFrequency());
        // A window without a signal must leave no leftover figure behind, so the uncertainty is
        // exactly zero.
        EXPECT_EQ(result.UncertaintyHz, 0.0);
    }
}

TEST(FineEstimator, ASecondToneWithinSixDecibelsMakesSeveralTones) {
    // 1000 and 1500 Hz are both multiples of 500 Hz, yet must count as two tones and not as
    // harmonics of a missing fundamental. The weaker tone at 0.28 against 0.4 is 3.1 dB down.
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
        // Either tone may be the main reading, so the expected second one is whichever was not
        // read: a reading near 1000 Hz expects 1300, and one near 1300 expects 1000.
        const double other = std::abs(result.FrequencyHz - first) < 1.0 ? c.TrueHz : first;
        // ASSERT ends the test here, because the next line dereferences the optional.
        ASSERT_TRUE(result.SecondToneHz.has_value());
        EXPECT_NEAR(*result.SecondToneHz, other, 0.5);
    }
}

TEST(FineEstimator, AWeakSecondToneIsToldOfButTheReadingStaysOk) {
    // 0.05 against 0.5 is 20 dB down, well beyond the six decibels that make several tones.
    const TFineResult result = EstimateOf(Tones({{1000.0, 0.5}, {1730.0, 0.05}}));
    EXPECT_EQ(result.Status, TFineStatus::Ok) << Describe(result);
    ASSERT_TRUE(result.SecondToneHz.has_value());
    EXPECT_NEAR(*result.SecondToneHz, 1730.0, 0.5);
    EXPECT_NEAR(result.FrequencyHz, 1000.0, result.UncertaintyHz);
    // The same strong tone alone must name no second one, which shows that the report above comes
    // from the added tone.
    EXPECT_FALSE(EstimateOf(Tones({{1000.0, 0.5}})).SecondToneHz.has_value());
}

TEST(FineEstimator, AWindowThatChangesIsUnsteady) {
    // Builds a 1000 Hz tone whose samples pass through Change from time At on. Both are captured
    // by value because the shape is called after this lambda has returned.
    const auto from = [](double At, auto Change) {
        TSignal signal = Tones({{1000.0, 0.5}});
        signal.Shape = [At, Change](double t, double v) { return t < At ? v : Change(v); };
        return signal;
    };
    const auto silent = [](double) { return 0.0; };
    TSignal step;
    step.Shape = FrequencyStep(1000.0, 1010.0, 0.5, 0.5);
    TSignal smallStep;
    // A step of 0.05 Hz in 1000 Hz is 50 ppm, a far finer change than the 1 % step above.
    smallStep.Shape = FrequencyStep(1000.0, 1000.05, 0.6, 0.5);
    TSignal lowStep;
    lowStep.Shape = FrequencyStep(20.0, 20.5, 0.4, 0.5);
    TSignal starts = Tones({{1000.0, 0.5}});
    starts.Shape = [](double t, double v) { return t < 0.7 ? 0.0 : v; };
    TSignal gap = Tones({{1000.0, 0.5}});
    // The gap is centred on 0.5 s, so both halves of the window look alike and comparing only
    // their levels would not reveal it.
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
        // The second estimate runs only when the check fails, since the message is not evaluated
        // otherwise.
        EXPECT_EQ(EstimateOf(signal).Status, TFineStatus::Unsteady) << Describe(EstimateOf(signal));
    }
}

TEST(FineEstimator, SamplesAtFullScaleMakeItClippedWithTheFrequencyStillGiven) {
    for (int bits : {16, 8}) {
        // A peak of 1.5 goes beyond full scale, so the crests are cut flat. The flattened wave
        // keeps its period, which is why the frequency is still expected within 0.001 Hz.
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
    // 48000 samples give 48000 / 2 + 1 = 24001 bins from zero to half the rate. They lie 1 Hz
    // apart, so the index of the peak is its frequency in hertz.
    ASSERT_EQ(power.size(), 24001u);
    const auto peak = std::max_element(power.begin(), power.end()) - power.begin();
    EXPECT_EQ(peak, 1000);
    EXPECT_NEAR(result.Spectrum->Db(static_cast<std::size_t>(peak)), -6.02, 0.05);
}

TEST(FineEstimator, StatusNamesAndWords) {
    const std::vector<std::tuple<TFineStatus, const char*, const char*>> cases = {
        {TFineStatus::Ok, "ok", "ok"},
        {TFineStatus::NoSignal, "no-signal", "no signal"},
        {TFineStatus::SeveralTones, "several-tones", "several tones"},
        {TFineStatus::Unsteady, "unsteady", "unsteady"},
        {TFineStatus::Clipped, "clipped", "clipped"},
    };
    for (const auto& [status, name, words] : cases) {
        // This compares text only as long as the functions return a string type; EXPECT_EQ on two
        // plain char pointers would compare addresses.
        EXPECT_EQ(FineStatusName(status), name);
        EXPECT_EQ(FineStatusWords(status), words);
    }
}

}  // namespace
}  // namespace kolebnik
