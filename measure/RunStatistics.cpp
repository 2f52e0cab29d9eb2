#include "measure/RunStatistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <span>

namespace kolebnik::measure {
namespace {

double MeanOf(std::span<const double> values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double SampleStandardDeviation(std::span<const double> values, double mean) {
    double squares = 0.0;
    for (const double v : values) {
        squares += (v - mean) * (v - mean);
    }
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// Sums of (mean of the next m readings - mean of the m before)^2 over every start within one
// stretch. The running sum is taken relative to the stretch's first reading, so the small
// differences are not lost beside a large frequency.
struct TAllanSums {
    double SumOfSquares = 0.0;
    std::size_t Terms = 0;
};

void AddStretch(std::span<const double> stretch, std::size_t m, TAllanSums& sums) {
    if (stretch.size() < 2 * m) {
        return;
    }
    std::vector<double> running(stretch.size() + 1, 0.0);
    for (std::size_t i = 0; i < stretch.size(); ++i) {
        running[i + 1] = running[i] + (stretch[i] - stretch[0]);
    }
    const double width = static_cast<double>(m);
    for (std::size_t j = 0; j + 2 * m <= stretch.size(); ++j) {
        const double later = (running[j + 2 * m] - running[j + m]) / width;
        const double earlier = (running[j + m] - running[j]) / width;
        sums.SumOfSquares += (later - earlier) * (later - earlier);
        ++sums.Terms;
    }
}

}  // namespace

void TRunStatistics::AddReading(double FrequencyHz, double UncertaintyHz) {
    if (FGapBeforeNext) {
        FStretchStarts.push_back(FReadings.size());
        FGapBeforeNext = false;
    }
    FReadings.push_back(FrequencyHz);
    FSumOfSquaredUncertainties += UncertaintyHz * UncertaintyHz;
}

void TRunStatistics::AddGap() {
    ++FMissing;
    FGapBeforeNext = true;
}

void TRunStatistics::TrackPhase(const TFineResult& Result) {
    if (!Result.Reference) {
        FTrack.Add(Result);
        return;
    }
    FReferenceHz = Result.Reference->ReferenceHz;
    if (Result.Status != TFineStatus::Ok) {
        FTrack.Break();
        FReferenceTrack.Break();
        return;
    }
    FTrack.Add(*Result.Reference->Measured);
    FReferenceTrack.Add(*Result.Reference->Reference);
}

void TRunStatistics::Clear() {
    *this = TRunStatistics();
}

std::vector<TAllanPoint> TRunStatistics::AllanDeviations() const {
    std::vector<TAllanPoint> points;
    for (std::size_t m = 1;; m *= 2) {
        TAllanSums sums;
        for (std::size_t s = 0; s < FStretchStarts.size(); ++s) {
            const std::size_t end =
                s + 1 < FStretchStarts.size() ? FStretchStarts[s + 1] : FReadings.size();
            AddStretch(std::span(FReadings).subspan(FStretchStarts[s], end - FStretchStarts[s]), m,
                       sums);
        }
        if (sums.Terms == 0) {
            return points;
        }
        points.push_back({static_cast<int>(m),
                          std::sqrt(sums.SumOfSquares / (2.0 * static_cast<double>(sums.Terms))),
                          sums.Terms});
    }
}

std::optional<TPhaseTracked> TRunStatistics::PhaseTracked() const {
    const std::optional<TPhaseTracked> tracked = FTrack.Result();
    if (FReferenceHz == 0.0 || !tracked) {
        return tracked;
    }
    const std::optional<TPhaseTracked> reference = FReferenceTrack.Result();
    return reference ? ThroughReference(*tracked, *reference, FReferenceHz) : std::nullopt;
}

TRunSummary TRunStatistics::Summary() const {
    TRunSummary summary;
    summary.Count = FReadings.size();
    summary.Missing = FMissing;
    summary.PhaseTracked = PhaseTracked();
    if (FReadings.empty()) {
        return summary;
    }
    const double mean = MeanOf(FReadings);
    summary.MeanHz = mean;
    const auto [lowest, highest] = std::minmax_element(FReadings.begin(), FReadings.end());
    summary.MinimumHz = *lowest;
    summary.MaximumHz = *highest;
    if (FReadings.size() >= 2) {
        const double deviation = SampleStandardDeviation(FReadings, mean);
        const double n = static_cast<double>(FReadings.size());
        summary.StandardDeviationHz = deviation;
        // The scatter says how well the mean is known when the readings wander more than
        // their own uncertainties admit; the stated uncertainties say it when the run is too
        // short for its scatter to be trusted. The larger of the two is the honest one.
        const double fromScatter = StudentT95(FReadings.size() - 1) * deviation / std::sqrt(n);
        const double fromReadings = std::sqrt(FSumOfSquaredUncertainties) / n;
        summary.MeanUncertaintyHz = std::max(fromScatter, fromReadings);
    }
    summary.Allan = AllanDeviations();

    return summary;
}

}  // namespace kolebnik::measure
