#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "measure/FineEstimator.h"
#include "measure/FineTracker.h"

namespace kolebnik {

// The sample rates a fine meter takes: a window of a second at a lower rate is too short to be
// worth estimating, and a higher one is no sound card's (its window would only take memory).
constexpr std::int32_t kFineLowestRate = 1000;
constexpr std::int32_t kFineHighestRate = 768000;

// Feeds the fine estimator from a stream of left-channel samples: keeps the last window of
// sound and estimates it every Hop samples once the window is full, the first time as soon as
// it is (a Hop of 0 or less: only when asked, EstimateLast). Each estimate covers exactly the
// window that ends at its sample; windows a whole number of quarters apart are tracked
// (TFineTracker). One thread.
class TFineMeter {
  public:
    // EndSample: samples appended since the start (or the last Restart) up to the window's end.
    using TReport = std::function<void(const TFineResult& Result, std::int64_t EndSample)>;

    TFineMeter(std::int32_t SampleRate, double WindowSeconds, double HopSeconds);

    std::int32_t SampleRate() const { return FTracker.SampleRate(); }

    void Append(std::span<const std::int16_t> Samples, const TReport& Report);
    // The window that ends with the last sample appended, estimated now; none while fewer
    // samples than a window's have come since the start.
    std::optional<TFineResult> EstimateLast();
    // Forgets the sound so far: the next estimate comes once a new window is full.
    void Restart();

  private:
    TFineResult EstimateWindow(bool Tracked);
    // The samples up to the next quarter's end, the next estimate or the end of Samples.
    std::size_t TakeUpToNextEvent(std::span<const std::int16_t> Samples);

    TFineTracker FTracker;
    std::size_t FHop;                 // 0: none of its own
    std::size_t FQuarter;             // 0: the windows are not tracked
    std::vector<std::int16_t> FRing;  // the last window, oldest at FHead once full
    std::size_t FHead = 0;
    std::int64_t FSeen = 0;
    std::vector<std::int16_t> FWindow;  // the ring in order, for the estimator
};

}  // namespace kolebnik
