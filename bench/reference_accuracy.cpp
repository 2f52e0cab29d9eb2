// Readings through a reference tone on the right channel, on generated stereo sound from a card
// whose clock is off: each one-second reading against the tone's own frequency, with and
// without the reference, and the phase-tracked ratio of a run against the bound of both
// channels. Prints the figures of bench/README.md's section on the reference.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "measure/FineChannels.h"
#include "measure/RunStatistics.h"
#include "tests/measure/GeneratedSignals.h"

namespace {

using namespace kolebnik;

constexpr double kToneHz = 997.3;
constexpr double kReferenceHz = 10000.0;

struct TStereo {
    std::vector<std::int16_t> Left;
    std::vector<std::int16_t> Right;
};

// Both channels get the same length, wander and SNR, so the card's clock error is common to them
// and can cancel in their ratio. The right channel's seed is offset by 1000 to give it a noise
// seed of its own.
TStereo Recording(double Seconds, double Wander, double SnrDb, std::uint64_t Seed) {
    return {
        testing::Generate(testing::OnAFastCard(kToneHz, Seconds, Wander, SnrDb, Seed)),
        testing::Generate(testing::OnAFastCard(kReferenceHz, Seconds, Wander, SnrDb, Seed + 1000))};
}

// Collects the signed error of each reading in parts per million of the tone, so 1 ppm is about
// 0.001 Hz here. A default Choice measures without the reference.
std::vector<double> PpmErrors(const TStereo& Sound, TFineChoice Choice) {
    TFineChannels channels(48000, 1.0, 1.0, Choice);
    std::vector<double> errors;
    channels.Append(Sound.Left, Sound.Right, [&](const TFineResult& Result, std::int64_t) {
        errors.push_back((Result.FrequencyHz - kToneHz) / kToneHz * 1e6);
    });
    return errors;
}

void Readings() {
    const TStereo sound = Recording(60.0, 2.0, 40.0, 5);
    std::vector<double> through = PpmErrors(sound, {TFineChannel::Left, kReferenceHz});
    const std::vector<double> without = PpmErrors(sound, {});
    double largest = 0.0;
    for (double error : through) {
        largest = std::max(largest, std::abs(error));
    }
    // The median is taken over signed errors, unlike the largest, so a steady bias would show in
    // it. nth_element reorders the vector and puts the wanted value at size / 2, which for an even
    // count is the upper of the two middle ones.
    std::nth_element(through.begin(), through.begin() + static_cast<long>(through.size() / 2),
                     through.end());
    const auto [low, high] = std::minmax_element(without.begin(), without.end());
    std::printf(
        "60 s, the card 50 -> 52 ppm fast, 40 dB SNR on both channels:\n"
        "  through the reference: largest error %.4f ppm, median %.4f ppm\n"
        "  without it: %.2f .. %.2f ppm\n",
        largest, through[through.size() / 2], *low, *high);
}

void PhaseTrackedRatio() {
    constexpr int kRuns = 10;
    double ratio = 0.0;
    int covered = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Seeds run from 20 to 29 on the left and from 1020 to 1029 on the right, so no two
        // recordings share one. Zero wander keeps the clock error constant within a run.
        const TStereo sound = Recording(30.0, 0.0, 20.0, 20 + static_cast<std::uint64_t>(run));
        TFineChannels channels(48000, 1.0, 1.0, {TFineChannel::Left, kReferenceHz});
        measure::TRunStatistics statistics;
        channels.Append(sound.Left, sound.Right, [&](const TFineResult& Result, std::int64_t) {
            statistics.TrackPhase(Result);
        });
        const measure::TPhaseTracked tracked = *statistics.Summary().PhaseTracked;
        const double bound = testing::CramerRaoHz(20.0, 30 * 48000, 48000);
        // The relative deviations of the two channels add in quadrature, and 1.959964 widens one
        // standard deviation to a two-sided 95 % interval. With equal bounds in Hz, the 10000 Hz
        // reference adds only about 0.5 % to the tone's own share.
        const double bound95 =
            1.959964 * kToneHz * std::hypot(bound / kToneHz, bound / kReferenceHz);
        // Summed here and divided by kRuns when printed; 1.00 would mean an interval exactly as
        // wide as the bound.
        ratio += tracked.UncertaintyHz / bound95;
        covered += std::abs(tracked.FrequencyHz - kToneHz) <= tracked.UncertaintyHz ? 1 : 0;
    }
    std::printf(
        "30 s, 20 dB SNR on both channels, phase-tracked ratio over %d runs:\n"
        "  printed 95 %% uncertainty %.2f times the bound of both channels, covering "
        "the error in %d\n",
        kRuns, ratio / kRuns, covered);
}

}  // namespace

int main() {
    Readings();
    PhaseTrackedRatio();
}
