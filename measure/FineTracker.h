#pragma once
// The fine estimator along a stream whose windows follow each other by whole quarters (the
// window's four readings a second, or a file's windows one after the other). A full estimate
// searches the window's spectrum and fits the tone it finds; while that tone holds, the windows
// after it are read from sums kept quarter by quarter, demodulated at the tone's frequency as each
// quarter arrives (TTrackedFitter), which costs a fraction of a full estimate. A full estimate
// comes again when the last reading was not ok, when the tracked fit says something changed (a
// step, a new component, another level, a window that is not steady), and every 4 s of the stream
// all the same, so that a second tone or hum that comes up beside the tone is seen; that one starts
// the track afresh.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>

#include "measure/FineEstimator.h"
#include "measure/TrackedFit.h"

namespace kolebnik {
// The full estimates every 4 s of the stream start the track afresh at fixed places: every this
// many quarters, from the window that ends with the fourth.
constexpr std::size_t kFreshTrackQuarters = 16;

class TFineTracker {
  public:
    TFineTracker(std::int32_t SampleRate, std::size_t WindowSamples);
    ~TFineTracker();
    TFineTracker(const TFineTracker&) = delete;
    TFineTracker& operator=(const TFineTracker&) = delete;

    std::int32_t SampleRate() const { return FEstimator.SampleRate(); }
    std::size_t WindowSamples() const { return FEstimator.WindowSamples(); }
    // The samples of a quarter; 0 when the window has no whole quarters (no tracking then).
    std::size_t QuarterSamples() const;

    // The stream's next quarter of samples.
    void AddQuarter(std::span<const std::int16_t> Quarter);
    // The window of the last four quarters added.
    TFineResult EstimateTracked(std::span<const std::int16_t> Window);
    // Any window, by a full estimate.
    TFineResult Estimate(std::span<const std::int16_t> Window) {
        return FEstimator.Estimate(Window);
    }
    // The stream starts afresh.
    void Restart();

  private:
    TFineResult Full(std::span<const std::int16_t> Window, bool Afresh);
    std::optional<fine::TTrackedFit> Fit() const;
    std::optional<TFineResult> Tracked() const;
    void StartTrack(std::span<const std::int16_t> Window, TFineTrack Track, bool Afresh);
    void Drop();

    TFineEstimator FEstimator;
    std::unique_ptr<fine::TTrackedFitter> FFitter;  // none without whole quarters
    std::deque<fine::TQuarterSums> FQuarters;       // the last four, while a track holds
    std::optional<TFineTrack> FTrack;
    double FTrackResidual = 0.0;     // the tracked fit's residual of the track's own window
    std::int64_t FQuartersSeen = 0;  // since the start
};

}  // namespace kolebnik
