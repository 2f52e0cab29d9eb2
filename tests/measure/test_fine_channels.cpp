#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "measure/FineChannels.h"
#include "measure/ParallelFine.h"
#include "measure/RunStatistics.h"
#include "tests/measure/GeneratedSignals.h"

namespace kolebnik {
namespace {

using testing::CramerRaoHz;
using testing::Generate;
using testing::NoiseForSnr;
using testing::OnAFastCard;
using testing::TSignal;

constexpr double kReferenceHz = 10000.0;

struct TStereo {
    std::vector<std::int16_t> Left;
    std::vector<std::int16_t> Right;
};

TStereo Recording(double Seconds, double Wander, double SnrDb, std::uint64_t Seed) {
    return {Generate(OnAFastCard(997.3, Seconds, Wander, SnrDb, Seed)),
            Generate(OnAFastCard(kReferenceHz, Seconds, Wander, SnrDb, Seed + 1000))};
}

std::vector<TFineResult> Readings(const TStereo& Sound, TFineChoice Choice) {
    TFineChannels channels(48000, 1.0, 1.0, Choice);
    std::vector<TFineResult> readings;
    channels.Append(Sound.Left, Sound.Right,
                    [&](const TFineResult& Result, std::int64_t) { readings.push_back(Result); });
    return readings;
}

double PpmOff(double Hz) {
    return (Hz - 997.3) / 997.3 * 1e6;
}

// The card's clock runs 50 ppm fast and wanders to 52 ppm over a minute: through the reference
// every reading is the tone's own frequency, and the card's offset is told window by window.
// At 40 dB SNR the bound of one reading is 0.025 ppm (standard deviation): a minute of them
// stays within 0.1 ppm, their median within 0.01 ppm.
TEST(FineChannels, AReferenceTakesTheCardsClockOutOfEveryReading) {
    const TStereo sound = Recording(60.0, 2.0, 40.0, 5);
    const std::vector<TFineResult> through = Readings(sound, {TFineChannel::Left, kReferenceHz});
    ASSERT_EQ(through.size(), 60u);
    std::vector<double> errors;
    for (const TFineResult& reading : through) {
        ASSERT_EQ(reading.Status, TFineStatus::Ok);
        ASSERT_TRUE(reading.Reference && reading.Reference->Ppm);
        EXPECT_GE(*reading.Reference->Ppm, 49.9);
        EXPECT_LE(*reading.Reference->Ppm, 52.1);
        EXPECT_LE(std::abs(PpmOff(reading.FrequencyHz)), 0.1);
        EXPECT_LE(std::abs(reading.FrequencyHz - 997.3), 1.5 * reading.UncertaintyHz);
        errors.push_back(PpmOff(reading.FrequencyHz));
    }
    std::nth_element(errors.begin(), errors.begin() + 30, errors.end());
    EXPECT_LE(std::abs(errors[30]), 0.01);

    for (const TFineResult& reading : Readings(sound, {})) {
        EXPECT_GE(-PpmOff(reading.FrequencyHz), 49.9);
        EXPECT_LE(-PpmOff(reading.FrequencyHz), 52.1);
    }
}

// The run's phase-tracked frequency through the reference: the ratio of the two channels'
// tracks, near the bound of both channels over the whole span.
TEST(FineChannels, ThePhaseTrackedRatioIsNearTheBoundOfBothChannels) {
    const TStereo sound = Recording(30.0, 0.0, 20.0, 9);
    measure::TRunStatistics run;
    for (const TFineResult& reading : Readings(sound, {TFineChannel::Left, kReferenceHz})) {
        run.TrackPhase(reading);
    }
    const auto tracked = run.Summary().PhaseTracked;
    ASSERT_TRUE(tracked);
    EXPECT_EQ(tracked->Windows, 30u);
    const double samples = 30.0 * 48000;
    const double bound95 =
        1.959964 * 997.3 *
        std::hypot(CramerRaoHz(20.0, static_cast<std::size_t>(samples), 48000) / 997.3,
                   CramerRaoHz(20.0, static_cast<std::size_t>(samples), 48000) / kReferenceHz);
    EXPECT_LE(tracked->UncertaintyHz, 1.5 * bound95);
    EXPECT_LE(std::abs(tracked->FrequencyHz - 997.3), tracked->UncertaintyHz);
}

// A reference that is missing, a noise, or not at the frequency given leaves no reading: the
// card's own clock would pass for a corrected one.
TEST(FineChannels, AnUnusableReferenceGivesNoReading) {
    TFineResult measured;
    measured.Status = TFineStatus::Ok;
    measured.FrequencyHz = 997.25;
    measured.UncertaintyHz = 1e-5;
    measured.SampleRateHz = 48000;
    const auto reference = [](TFineStatus Status, double Hz) {
        TFineResult r;
        r.Status = Status;
        r.FrequencyHz = Hz;
        r.UncertaintyHz = 1e-4;
        return r;
    };
    struct TCase {
        const char* Name;
        TFineResult Reference;
        TFineStatus Status;
    };
    const TCase cases[] = {
        {"ok, 50 ppm slow", reference(TFineStatus::Ok, kReferenceHz / (1 + 50e-6)),
         TFineStatus::Ok},
        {"missing", reference(TFineStatus::NoSignal, 0.0), TFineStatus::NoReference},
        {"unsteady", reference(TFineStatus::Unsteady, kReferenceHz), TFineStatus::NoReference},
        {"another frequency", reference(TFineStatus::Ok, 1000.0), TFineStatus::NoReference},
        {"1001 ppm off", reference(TFineStatus::Ok, kReferenceHz * (1 - 1001e-6)),
         TFineStatus::NoReference},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TFineResult result = ThroughReference(measured, c.Reference, kReferenceHz);
        EXPECT_EQ(result.Status, c.Status);
        EXPECT_EQ(result.HasFrequency(), c.Status == TFineStatus::Ok);
        ASSERT_TRUE(result.Reference);
        EXPECT_EQ(result.Reference->Ppm.has_value(), c.Status == TFineStatus::Ok);
    }
    const TFineResult ok = ThroughReference(measured, cases[0].Reference, kReferenceHz);
    EXPECT_DOUBLE_EQ(ok.FrequencyHz, 997.25 * (1 + 50e-6));
    EXPECT_NEAR(*ok.Reference->Ppm, 50.0, 1e-9);
    EXPECT_NEAR(ok.UncertaintyHz, ok.FrequencyHz * std::hypot(1e-5 / 997.25, 1e-4 / 9999.5), 1e-12);
}

TEST(FineChannels, TheRightChannelCanBeMeasuredAlone) {
    const TStereo sound = Recording(3.0, 0.0, 40.0, 2);
    for (const TFineResult& reading : Readings(sound, {TFineChannel::Right, {}})) {
        EXPECT_EQ(reading.Status, TFineStatus::Ok);
        EXPECT_NEAR(reading.FrequencyHz, kReferenceHz * (1 - 50e-6), 1e-3);
        EXPECT_FALSE(reading.Reference);
    }
}

// A file's windows on several threads give the readings of one pass, to the last bit, in order,
// whatever the blocks the file is read in.
TEST(FineChannels, WindowsOnSeveralThreadsGiveTheReadingsOfOnePass) {
    TStereo sound = Recording(12.5, 1.0, 30.0, 4);
    sound.Left.resize(sound.Left.size() / 2);  // silence from 6.25 s on: other statuses too
    sound.Left.resize(sound.Right.size(), 0);
    const TFineChoice choice{TFineChannel::Left, kReferenceHz};
    const std::vector<TFineResult> single = Readings(sound, choice);
    ASSERT_EQ(single.size(), 12u);

    std::vector<std::pair<TFineResult, std::int64_t>> parallel;
    const auto keep = [&](const TFineResult& Result, std::int64_t End) {
        parallel.emplace_back(Result, End);
    };
    TParallelFine fine(48000, 1.0, choice, 3);
    constexpr std::size_t kBlock = 7777;
    for (std::size_t at = 0; at < sound.Left.size(); at += kBlock) {
        const std::size_t length = std::min(kBlock, sound.Left.size() - at);
        fine.Append(std::span(sound.Left).subspan(at, length),
                    std::span(sound.Right).subspan(at, length), keep);
    }
    fine.Finish(keep);
    ASSERT_EQ(parallel.size(), single.size());
    for (std::size_t k = 0; k < single.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& [result, end] = parallel[k];
        EXPECT_EQ(end, static_cast<std::int64_t>(48000 * (k + 1)));
        EXPECT_EQ(result.WindowEnd, single[k].WindowEnd);
        EXPECT_EQ(result.Status, single[k].Status);
        EXPECT_EQ(result.FrequencyHz, single[k].FrequencyHz);
        EXPECT_EQ(result.UncertaintyHz, single[k].UncertaintyHz);
        EXPECT_EQ(result.PhaseRad, single[k].PhaseRad);
        ASSERT_TRUE(result.Reference && single[k].Reference);
        EXPECT_EQ(result.Reference->Ppm, single[k].Reference->Ppm);
    }
    EXPECT_EQ(single[3].Status, TFineStatus::Ok);
    EXPECT_EQ(single[10].Status, TFineStatus::NoSignal);
}

}  // namespace
}  // namespace kolebnik
