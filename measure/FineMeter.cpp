#include "measure/FineMeter.h"

#include <algorithm>
#include <cmath>

namespace kolebnik {
namespace {

std::size_t SamplesOf(double Seconds, std::int32_t SampleRate) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(Seconds * SampleRate)));
}

}  // namespace

TFineMeter::TFineMeter(std::int32_t SampleRate, double WindowSeconds, double HopSeconds)
    : FEstimator(SampleRate, SamplesOf(WindowSeconds, SampleRate)),
      FHop(HopSeconds > 0.0 ? SamplesOf(HopSeconds, SampleRate) : 0),
      FRing(FEstimator.WindowSamples()),
      FWindow(FEstimator.WindowSamples()) {}

void TFineMeter::Restart() {
    FHead = 0;
    FSeen = 0;
}

void TFineMeter::Append(std::span<const std::int16_t> Samples, const TReport& Report) {
    const auto window = static_cast<std::int64_t>(FRing.size());
    const auto hop = static_cast<std::int64_t>(FHop);
    for (std::int16_t sample : Samples) {
        FRing[FHead] = sample;
        FHead = FHead + 1 == FRing.size() ? 0 : FHead + 1;
        ++FSeen;
        if (hop != 0 && FSeen >= window && (FSeen - window) % hop == 0) {
            Report(EstimateWindow(), FSeen);
        }
    }
}

std::optional<TFineResult> TFineMeter::EstimateLast() {
    if (FSeen < static_cast<std::int64_t>(FRing.size())) {
        return std::nullopt;
    }
    return EstimateWindow();
}

TFineResult TFineMeter::EstimateWindow() {
    const auto head = FRing.begin() + static_cast<long>(FHead);
    std::copy(head, FRing.end(), FWindow.begin());
    std::copy(FRing.begin(), head, FWindow.begin() + (FRing.end() - head));
    TFineResult result = FEstimator.Estimate(FWindow);
    result.WindowEnd = FSeen;
    return result;
}

}  // namespace kolebnik
