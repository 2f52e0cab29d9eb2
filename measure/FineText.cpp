/*
 * Formats fine results as text, letting the uncertainty decide how many decimals the frequency
 * gets. The full reading shows both with the same number of decimals; the readout may cut them
 * further to fit its width.
 */
#include "measure/FineText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kolebnik {
namespace {

constexpr int kMostDecimals = 9;

}  // namespace

int FineDecimals(double UncertaintyHz) {
    // Zero, negative and NaN uncertainties get the most decimals, an infinite one none; log10
    // below needs a finite positive value.
    if (!(UncertaintyHz > 0.0) || !std::isfinite(UncertaintyHz)) {
        return UncertaintyHz > 0.0 ? 0 : kMostDecimals;
    }
    // For 0.000037 the logarithm is about -4.43, its floor -5, so 5 decimals.
    int decimals = -static_cast<int>(std::floor(std::log10(UncertaintyHz)));
    // Rounded up at its first digit the uncertainty may become a 10: one digit fewer then.
    if (std::ceil(UncertaintyHz * std::pow(10.0, decimals)) >= 10.0) {
        // 0.00095 starts with 4 decimals, but 9.5 rounds up to 10, so 3 remain and it shows as
        // 0.001.
        --decimals;
    }
    return std::clamp(decimals, 0, kMostDecimals);
}

std::string FixedText(double Value, int Decimals) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, Value, std::chars_format::fixed, Decimals).ptr;
    return std::string(text, end);
}

std::string UncertaintyText(double UncertaintyHz, int Decimals) {
    const double scale = std::pow(10.0, Decimals);
    // A hair below the next step stays at it: 0.00004 is not shown as 0.00005.
    return FixedText(std::ceil(UncertaintyHz * scale * (1.0 - 1e-12)) / scale, Decimals);
}

std::string FineReadingText(const TFineResult& Result) {
    if (!Result.HasFrequency()) {
        return std::string(FineStatusWords(Result.Status));
    }
    const int decimals = FineDecimals(Result.UncertaintyHz);
    return FixedText(Result.FrequencyHz, decimals) + " ±" +
           UncertaintyText(Result.UncertaintyHz, decimals) + " Hz " +
           std::string(FineStatusWords(Result.Status));
}

std::string FineReadoutText(const TFineResult& Result, int Width) {
    if (Result.Status != TFineStatus::Ok || !Result.HasFrequency()) {
        return std::string(FineStatusWords(Result.Status));
    }
    const std::string whole = FixedText(Result.FrequencyHz, 0);
    // The point takes one character: 997.30012 in a width of 7 leaves room for 3 decimals,
    // 997.300. Measuring the rounded whole counts a carry too, as when 999.7 becomes 1000.
    const int room = Width - static_cast<int>(whole.size()) - 1;
    const int decimals = std::min(FineDecimals(Result.UncertaintyHz), std::max(room, 0));
    return FixedText(Result.FrequencyHz, decimals);
}

}  // namespace kolebnik
