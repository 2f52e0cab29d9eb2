/*
 * Cuts a stream of samples, in pieces of whatever size, at the points where something is due, and
 * estimates the window ending there. Samples go into a ring one window long; a completed quarter
 * goes to the tracker, then a due estimate unrolls the ring into time order. FHead stays equal to
 * FSeen modulo the ring's length, so both are reset together.
 */
#include "measure/FineMeter.h"

#include <algorithm>
#include <cmath>

namespace kolebnik {
namespace {

std::size_t SamplesOf(double Seconds, std::int32_t SampleRate) {
    // At least 1, so that a tiny positive hop does not round to 0, which would mean no estimates
    // of its own.
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(Seconds * SampleRate)));
}

// Windows a whole number of quarters apart are tracked (a window's quarters are demodulated as
// they come); others are each estimated in full.
bool Tracks(std::size_t Hop, const TFineTracker& Tracker) {
    // With quarters of 12000 samples a hop of 24000 is tracked and one of 10000 is not.
    const std::size_t quarter = Tracker.QuarterSamples();
    return Hop != 0 && quarter != 0 && Hop % quarter == 0;
}

}  // namespace

// FTracker is declared first, so it is ready when the quarter and the buffer sizes are read from
// it.
TFineMeter::TFineMeter(std::int32_t SampleRate, double WindowSeconds, double HopSeconds)
    : FTracker(SampleRate, SamplesOf(WindowSeconds, SampleRate)),
      FHop(HopSeconds > 0.0 ? SamplesOf(HopSeconds, SampleRate) : 0),
      FQuarter(Tracks(FHop, FTracker) ? FTracker.QuarterSamples() : 0),
      FRing(FTracker.WindowSamples()),
      FWindow(FTracker.WindowSamples()) {}

void TFineMeter::Restart() {
    FHead = 0;
    FSeen = 0;
    FTracker.Restart();
}

// Copies into the ring as far as the first sample after which something is due.
std::size_t TFineMeter::TakeUpToNextEvent(std::span<const std::int16_t> Samples) {
    const auto window = static_cast<std::int64_t>(FRing.size());
    std::int64_t next = window - static_cast<std::int64_t>(FHead);  // the ring's end
    if (FQuarter != 0) {
        const auto quarter = static_cast<std::int64_t>(FQuarter);
        next = std::min(next, quarter - FSeen % quarter);
    }
    if (FHop != 0) {
        const auto hop = static_cast<std::int64_t>(FHop);
        // Never 0, so Append always advances: with a window of 48000 and a hop of 12000, 50000
        // samples seen leave 10000 to go, and exactly 48000 leave a whole hop.
        next = std::min(next, FSeen < window ? window - FSeen : hop - (FSeen - window) % hop);
    }
    const std::size_t taken = std::min(Samples.size(), static_cast<std::size_t>(next));
    std::copy_n(Samples.begin(), taken, FRing.begin() + static_cast<long>(FHead));
    FHead = (FHead + taken) % FRing.size();
    FSeen += static_cast<std::int64_t>(taken);
    return taken;
}

void TFineMeter::Append(std::span<const std::int16_t> Samples, const TReport& Report) {
    const auto window = static_cast<std::int64_t>(FRing.size());
    const auto hop = static_cast<std::int64_t>(FHop);
    while (!Samples.empty()) {
        Samples = Samples.subspan(TakeUpToNextEvent(Samples));
        // The quarter goes in before the estimate, which needs the four that make up its window.
        if (FQuarter != 0 && FSeen % static_cast<std::int64_t>(FQuarter) == 0) {
            // A head of 0 means the quarter has just filled the ring's end. Four quarters make the
            // ring, so none wraps round.
            const std::size_t end = FHead == 0 ? FRing.size() : FHead;
            FTracker.AddQuarter(std::span(FRing).subspan(end - FQuarter, FQuarter));
        }
        if (hop != 0 && FSeen >= window && (FSeen - window) % hop == 0) {
            Report(EstimateWindow(FQuarter != 0), FSeen);
        }
    }
}

std::optional<TFineResult> TFineMeter::EstimateLast() {
    if (FSeen < static_cast<std::int64_t>(FRing.size())) {
        return std::nullopt;
    }
    // This window may end between two quarters, so the tracked path cannot serve it.
    return EstimateWindow(false);
}

TFineResult TFineMeter::EstimateWindow(bool Tracked) {
    const auto head = FRing.begin() + static_cast<long>(FHead);
    std::copy(head, FRing.end(), FWindow.begin());
    std::copy(FRing.begin(), head, FWindow.begin() + (FRing.end() - head));
    TFineResult result = Tracked ? FTracker.EstimateTracked(FWindow) : FTracker.Estimate(FWindow);
    result.WindowEnd = FSeen;
    return result;
}

}  // namespace kolebnik
