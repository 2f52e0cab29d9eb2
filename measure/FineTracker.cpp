#include "measure/FineTracker.h"

#include <algorithm>
#include <cmath>

#include "measure/TrackedFit.h"

namespace kolebnik {
namespace {

constexpr double kFullScale = 32768.0;
// A step from the tracked frequency leaves an error of about this many times its cube (in
// radians at the window's end), which must stay below this share of the noise's scatter there;
// a step below the last bound leaves nothing whatever the noise.
constexpr double kStepError = 0.3;
constexpr double kLeftOver = 0.01;
constexpr double kConvergedPhase = 1e-5;
// The residual may move by this share, or by six times its own scatter, before the window
// counts as holding something the track did not (a new component, more noise).
constexpr double kResidualChange = 0.1;
// The fundamental's level may move by this many dB from the track's.
constexpr double kLevelChangeDb = 1.0;

bool SmallStep(const fine::TTrackedFit& Fit, double Noise) {
    const double step = std::abs(Fit.Step);
    const double scatter = Fit.EndScatter * std::sqrt(Noise);
    return step < kConvergedPhase || kStepError * step * step * step < kLeftOver * scatter;
}

}  // namespace

TFineTracker::TFineTracker(std::int32_t SampleRate, std::size_t WindowSamples)
    : FEstimator(SampleRate, WindowSamples) {
    if (WindowSamples % 4 == 0) {
        FFitter = std::make_unique<fine::TTrackedFitter>(FEstimator.FitWeights());
    }
}

TFineTracker::~TFineTracker() = default;

std::size_t TFineTracker::QuarterSamples() const {
    return FFitter ? FFitter->QuarterSamples() : 0;
}

void TFineTracker::Restart() {
    Drop();
    FQuartersSeen = 0;
}

void TFineTracker::Drop() {
    FTrack.reset();
    FQuarters.clear();
}

void TFineTracker::AddQuarter(std::span<const std::int16_t> Quarter) {
    ++FQuartersSeen;
    if (!FTrack) {
        return;
    }
    FQuarters.push_back(FFitter->Demodulate(Quarter));
    if (FQuarters.size() > 4) {
        FQuarters.pop_front();
    }
}

// A full estimate on its fixed place starts the track afresh, whatever came before: the readings
// of a stream cut into pieces at those places (a file's on several threads) are then those of
// one pass, to the last bit.
TFineResult TFineTracker::EstimateTracked(std::span<const std::int16_t> Window) {
    const bool due = (FQuartersSeen - 4) % static_cast<std::int64_t>(kFreshTrackQuarters) == 0;
    if (!due) {
        if (std::optional<TFineResult> result = Tracked()) {
            return *result;
        }
    }
    return Full(Window, due);
}

TFineResult TFineTracker::Full(std::span<const std::int16_t> Window, bool Afresh) {
    TFineTrack track;
    TFineResult result = FEstimator.Estimate(Window, &track);
    if (FFitter && result.Status == TFineStatus::Ok) {
        StartTrack(Window, std::move(track), Afresh);
    } else {
        Drop();
    }
    return result;
}

std::optional<fine::TTrackedFit> TFineTracker::Fit() const {
    if (FQuarters.size() != 4) {
        return std::nullopt;
    }
    fine::TTrackedFit fit =
        FFitter->Fit({&FQuarters[0], &FQuarters[1], &FQuarters[2], &FQuarters[3]});
    if (!fit.Solved) {
        return std::nullopt;
    }
    return fit;
}

// The quarters demodulated so far serve the new track when it is of the same harmonics and its
// frequency is near enough to theirs; otherwise the window is demodulated again at the track's.
void TFineTracker::StartTrack(std::span<const std::int16_t> Window, TFineTrack Track, bool Afresh) {
    std::optional<fine::TTrackedFit> fit;
    if (!Afresh && FFitter->Harmonics() == Track.Harmonics) {
        fit = Fit();
    }
    if (!fit || !SmallStep(*fit, Track.NoiseNearTone)) {
        FFitter->Centre(Track.Omega, Track.Harmonics);
        const std::size_t quarter = FFitter->QuarterSamples();
        FQuarters.clear();
        for (std::size_t q = 0; q < 4; ++q) {
            FQuarters.push_back(FFitter->Demodulate(Window.subspan(q * quarter, quarter)));
        }
        fit = Fit();
    }
    if (!fit || !(fit->ResidualPower > 0.0)) {
        Drop();
        return;
    }
    FTrackResidual = fit->ResidualPower;
    FTrack = std::move(Track);
}

std::optional<TFineResult> TFineTracker::Tracked() const {
    if (!FTrack) {
        return std::nullopt;
    }
    const std::optional<fine::TTrackedFit> fit = Fit();
    if (!fit) {
        return std::nullopt;
    }
    // Codes of another resolution, or samples at the rails: the full estimate judges them.
    unsigned bits = 0;
    for (const fine::TQuarterSums& quarter : FQuarters) {
        bits |= quarter.Bits;
        if (quarter.Highest >= kFullScale - FTrack->Step || quarter.Lowest <= -kFullScale) {
            return std::nullopt;
        }
    }
    if (bits == 0 || static_cast<int>(bits & (~bits + 1u)) != FTrack->Step) {
        return std::nullopt;
    }
    const double scale = fit->ResidualPower / FTrackResidual;
    const double change =
        std::max(kResidualChange, 6.0 * std::sqrt(2.0 / static_cast<double>(WindowSamples())));
    const double level = 20.0 * std::log10(fit->Model.Amplitude(0) / kFullScale);
    if (!(scale <= 1.0 + change && scale >= 1.0 / (1.0 + change)) ||
        !(std::abs(level - FTrack->Result.LevelDbfs) <= kLevelChangeDb) ||
        !SmallStep(*fit, FTrack->NoiseNearTone * scale)) {
        return std::nullopt;
    }
    TFineResult result = FEstimator.Continue(*FTrack, *fit, scale);
    if (result.Status != TFineStatus::Ok) {
        return std::nullopt;
    }
    return result;
}

}  // namespace kolebnik
