#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "measure/FineMeter.h"
#include "measure/PhaseTrack.h"
#include "tests/measure/GeneratedSignals.h"

namespace kolebnik::measure {
namespace {

using kolebnik::testing::CramerRaoHz;
using kolebnik::testing::FrequencyDrift;
using kolebnik::testing::FrequencyStep;
using kolebnik::testing::Generate;
using kolebnik::testing::NoiseForSnr;
using kolebnik::testing::TSignal;

// The track of a signal's one-second windows, taken every Hop seconds.
TPhaseTrack TrackOf(const TSignal& Signal, double Hop = 1.0) {
    const std::vector<std::int16_t> samples = Generate(Signal);
    TFineMeter meter(Signal.Rate, 1.0, Hop);
    TPhaseTrack track;
    meter.Append(samples, [&](const TFineResult& Result, std::int64_t) { track.Add(Result); });
    return track;
}

TSignal NoisyTone(double Seconds, double SnrDb, std::uint64_t Seed) {
    TSignal signal;
    signal.Seconds = Seconds;
    signal.Tones = {{997.3, 0.25, 0.4}};
    signal.NoiseRms = NoiseForSnr(0.25, SnrDb);
    signal.Seed = Seed;
    return signal;
}

// Over a span the phase gives what one fit of all its samples would: the printed 95 % interval
// stays near the bound of the whole span, far inside the mean of the windows' readings, and
// covers the error.
TEST(PhaseTrack, ALongSpanIsMeasuredNearTheBoundOfTheWholeSpan) {
    for (double snrDb : {20.0, 40.0}) {
        int covered = 0;
        constexpr int kRuns = 6;
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::to_string(snrDb) + " dB, run " + std::to_string(run));
            const auto tracked = TrackOf(NoisyTone(30.0, snrDb, 50 + run)).Result();
            ASSERT_TRUE(tracked);
            EXPECT_EQ(tracked->Windows, 30u);
            EXPECT_NEAR(tracked->Seconds, 30.0, 1e-9);
            const double bound95 = 1.959964 * CramerRaoHz(snrDb, 30 * 48000, 48000);
            EXPECT_LE(tracked->UncertaintyHz, 1.6 * bound95);
            covered += std::abs(tracked->FrequencyHz - 997.3) <= tracked->UncertaintyHz ? 1 : 0;
        }
        EXPECT_GE(covered, kRuns - 1);
    }
}

// Windows that overlap the last one taken carry the same noise again: a track fed every
// quarter of a second is the track of its whole seconds (read from the tracked fit there, which
// agrees with the full estimate of each second to a small share of its uncertainty).
TEST(PhaseTrack, OverlappingWindowsArePassedOver) {
    const TSignal signal = NoisyTone(8.0, 30.0, 7);
    const auto everySecond = TrackOf(signal).Result();
    const auto everyQuarter = TrackOf(signal, 0.25).Result();
    ASSERT_TRUE(everySecond && everyQuarter);
    EXPECT_EQ(everyQuarter->Windows, everySecond->Windows);
    EXPECT_NEAR(everyQuarter->FrequencyHz, everySecond->FrequencyHz,
                0.01 * everySecond->UncertaintyHz);
}

// A card warming up: the track follows the drift with a parabola, and its frequency is the
// mean over the span.
TEST(PhaseTrack, ADriftIsFollowedAndTheMeanOfTheSpanRead) {
    TSignal signal;
    signal.Seconds = 40.0;
    signal.Dither = 1.0;
    const double rate = 997.3 * 0.01e-6;  // 0.01 ppm a second
    signal.Shape = FrequencyDrift(997.3, rate, 0.5);
    const auto tracked = TrackOf(signal).Result();
    ASSERT_TRUE(tracked);
    EXPECT_EQ(tracked->Windows, 40u);
    EXPECT_NEAR(tracked->FrequencyHz, 997.3 + rate * 20.0, std::max(tracked->UncertaintyHz, 1e-9));
    EXPECT_NEAR(tracked->DriftHzPerSecond, rate, 0.1 * rate);
}

// A step, or seconds without the tone, end a stretch: the longest steady stretch is the
// result, never a line through both sides. One run's error is held to twice its 95 %
// uncertainty: how often the uncertainty covers the error is the first test's business.
TEST(PhaseTrack, AStepOrAGapStartsAfreshAndTheLongestStretchCounts) {
    TSignal step;
    step.Seconds = 20.0;
    step.NoiseRms = NoiseForSnr(0.5, 40.0);
    step.Shape = FrequencyStep(1000.0, 1000.01, 12.5, 0.5);
    const auto stepped = TrackOf(step).Result();
    ASSERT_TRUE(stepped);
    EXPECT_EQ(stepped->Windows, 12u);
    EXPECT_NEAR(stepped->FrequencyHz, 1000.0, 2.0 * stepped->UncertaintyHz);

    TSignal gap = NoisyTone(20.0, 30.0, 3);
    gap.Shape = [](double t, double v) { return t > 6.2 && t < 7.5 ? 0.0 : v; };
    const auto gapped = TrackOf(gap).Result();
    ASSERT_TRUE(gapped);
    EXPECT_EQ(gapped->Windows, 12u);  // seconds 8 .. 19
    EXPECT_NEAR(gapped->FrequencyHz, 997.3, 2.0 * gapped->UncertaintyHz);
}

}  // namespace
}  // namespace kolebnik::measure
