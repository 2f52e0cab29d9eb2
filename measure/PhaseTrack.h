#pragma once
// The frequency over a long run from the tone's phase. Each fine window gives the
// fundamental's phase at its middle; windows one after the other lie on one curve of phase
// against time, and a line through them (a parabola when the tone drifts) gives the mean
// frequency of the whole span as precisely as one fit of all its samples would. It improves
// as T^-3/2, where the mean of the windows' own readings improves only as T^-1/2.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "measure/FineEstimator.h"

namespace kolebnik::measure {

struct TPhaseTracked {
    double FrequencyHz = 0.0;    // the mean over the span
    double UncertaintyHz = 0.0;  // 95 %
    double DriftHzPerSecond = 0.0;
    double Seconds = 0.0;  // from the first window's start to the last one's end
    std::size_t Windows = 0;
    std::int64_t LastEnd = 0;  // the last window's end, in samples since the sound began
};

// The frequency of Measured's span in the time of a reference tone of ReferenceHz, tracked
// over the same windows: the ratio of the two, which no error of the card's clock reaches.
// Empty when the two spans differ (one of the tracks broke where the other did not).
std::optional<TPhaseTracked> ThroughReference(const TPhaseTracked& Measured,
                                              const TPhaseTracked& Reference, double ReferenceHz);

// Not thread-safe: one owner feeds and reads it.
class TPhaseTrack {
  public:
    // A window's result. Windows that overlap the last one taken are passed over (their
    // noise is the same noise); a result that is not ok, a window that does not follow on
    // (a gap, a new recording) or a phase that does not continue the track (a step, a slip)
    // starts the track afresh from the next steady window.
    void Add(const TFineResult& Result);
    // Ends the stretch: the next window starts afresh.
    void Break();
    void Clear();

    // The longest stretch so far, from 3 windows on; empty before.
    std::optional<TPhaseTracked> Result() const;

  private:
    struct TPoint {
        double Sample = 0.0;    // the window's middle, from the stretch's first
        double Phase = 0.0;     // unwrapped, less the first window's frequency's advance
        double Variance = 0.0;  // rad^2
    };
    struct TStretch {
        std::vector<TPoint> Points;
        double Omega = 0.0;  // the first window's, radians per sample
        double SampleRateHz = 0.0;
        double ClockUncertaintyPpm = 0.0;
        double WindowSamples = 0.0;
        std::int64_t FirstStart = 0;
        std::int64_t LastEnd = 0;
        double LastPhase = 0.0;  // the last window's own phase, omega and its variance
        double LastOmega = 0.0;
        double LastOmegaVariance = 0.0;
    };

    bool Continues(const TFineResult& Result, std::int64_t Start) const;
    void Take(const TFineResult& Result, std::int64_t Start);
    void EndStretch();
    static std::optional<TPhaseTracked> Fit(const TStretch& Stretch);

    TStretch FStretch;
    std::optional<TPhaseTracked> FLongest;
};

}  // namespace kolebnik::measure
