#pragma once
// Statistics of a run of fine readings taken once a second: count, mean with its 95 %
// uncertainty, standard deviation, extremes and the overlapping Allan deviation at
// tau = 1, 2, 4, ... s.

#include <cstddef>
#include <optional>
#include <vector>

#include "measure/PhaseTrack.h"
#include "measure/StudentT.h"

namespace kolebnik::measure {

struct TAllanPoint {
    int TauSeconds = 0;
    double DeviationHz = 0.0;  // overlapping Allan deviation, in the readings' unit
    std::size_t Terms = 0;     // second differences it averages; few terms, wide confidence
};

struct TRunSummary {
    std::size_t Count = 0;    // readings with a frequency
    std::size_t Missing = 0;  // seconds without a usable reading (no signal, ...)
    // The rest is empty while Count is 0; StandardDeviationHz and MeanUncertaintyHz also
    // while Count is 1.
    std::optional<double> MeanHz;
    std::optional<double> MeanUncertaintyHz;  // 95 %
    std::optional<double> StandardDeviationHz;
    std::optional<double> MinimumHz;
    std::optional<double> MaximumHz;
    std::vector<TAllanPoint> Allan;  // tau = 1, 2, 4, ... s as far as the run allows
    // The frequency from the phase over the run's longest steady stretch (3 windows or more).
    std::optional<TPhaseTracked> PhaseTracked;
};

// Collects one reading per second of sound. Not thread-safe: one owner feeds and reads it.
class TRunStatistics {
  public:
    // A reading with its own 95 % uncertainty (0 when it has none).
    void AddReading(double FrequencyHz, double UncertaintyHz);
    // A second without a usable reading: it counts as missing, and no Allan difference is
    // formed across it, since that would splice two stretches of the run together.
    void AddGap();
    // Every fine result, whatever its status, so that the phase track sees where it breaks. A
    // result read through a reference is tracked on both of its channels, and the run's
    // phase-tracked frequency is their ratio.
    void TrackPhase(const TFineResult& Result);
    void Clear();

    bool Empty() const { return SecondsCovered() == 0; }
    std::size_t SecondsCovered() const { return FReadings.size() + FMissing; }
    TRunSummary Summary() const;

  private:
    std::vector<TAllanPoint> AllanDeviations() const;
    std::optional<TPhaseTracked> PhaseTracked() const;

    std::vector<double> FReadings;
    // Start of each contiguous stretch in FReadings, in order.
    std::vector<std::size_t> FStretchStarts;
    bool FGapBeforeNext = true;
    std::size_t FMissing = 0;
    double FSumOfSquaredUncertainties = 0.0;
    TPhaseTrack FTrack;
    TPhaseTrack FReferenceTrack;
    double FReferenceHz = 0.0;  // the reference's frequency, while results come through one
};

}  // namespace kolebnik::measure
