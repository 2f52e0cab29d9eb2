/*
 * Puts a run's figures and a clock correction into lines of text, working out from each
 * uncertainty how many decimals are worth showing. RunSummaryLines takes one count of decimals
 * from the mean's uncertainty and uses it for the mean, the deviation and the extremes, so that
 * their digits line up; the phase-tracked figure gets its own. CorrectionText does the same for
 * ppm through PpmDecimals, and ClockCorrectionLine wraps its text.
 */
#include "measure/RunReport.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "measure/FineText.h"
#include "measure/NumberFormat.h"

namespace kolebnik::measure {
namespace {

constexpr int kPpmDecimals = 3;

// A reference or an interval as a user wrote it: "1000", "4567.8", "512.125".
std::string PlainNumber(double value) {
    std::ostringstream text;
    // A new stream starts with the global locale, which could bring a decimal comma or grouped
    // thousands.
    text.imbue(std::locale::classic());
    // Twelve significant digits, not decimals; trailing zeros are dropped.
    text.precision(12);
    text << value;
    return text.str();
}

std::string Scientific(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // Two digits after the point: 0.000123 becomes "1.23e-04".
    text.precision(2);
    text << std::scientific << value;
    return text.str();
}

std::string Hz(double value, int decimals) {
    return RealToStr(value, 0, decimals) + " Hz";
}

}  // namespace

int DecimalsForUncertainty(double Uncertainty) {
    // The negated comparison also catches NaN. Zero and infinity have no finite logarithm to
    // convert to int, so they get six decimals as well.
    if (!(Uncertainty > 0.0) || !std::isfinite(Uncertainty)) {
        return 6;
    }
    // For 0.0034 the logarithm is about -2.47, its floor -3, and 1 + 3 gives 4 decimals; for 25
    // the floor is 1, which gives 0.
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(Uncertainty))), 0, 9);
}

std::string SignedPpm(double Ppm, int Decimals) {
    const std::string digits = RealToStr(Ppm, 0, Decimals);
    // Zero gets a plus sign too, unless its digits already carry a minus.
    return digits.front() == '-' ? digits : "+" + digits;
}

int PpmDecimals(const TClockCorrection& Correction) {
    const double u = Correction.UncertaintyPpm;
    return u > 0.0 ? std::max(kPpmDecimals, FineDecimals(u)) : kPpmDecimals;
}

std::string CorrectionText(const TClockCorrection& Correction) {
    const int decimals = PpmDecimals(Correction);
    return SignedPpm(Correction.Ppm, decimals) + " ppm ±" +
           UncertaintyText(Correction.UncertaintyPpm, decimals) + " ppm";
}

std::string ClockCorrectionLine(const TClockCorrection& Correction, int Seconds,
                                double ReferenceHz) {
    return "clock correction: " + CorrectionText(Correction) + " (" + std::to_string(Seconds) +
           " s of " + PlainNumber(ReferenceHz) + " Hz)";
}

std::vector<std::string> RunSummaryLines(const TRunSummary& Summary) {
    std::string count = "readings: " + std::to_string(Summary.Count);
    if (Summary.Missing > 0) {
        count += " (" + std::to_string(Summary.Missing) + " s without a steady tone)";
    }
    std::vector<std::string> lines{count};
    // Without a mean the count stands alone, and a phase-tracked figure is left out too. With one,
    // the minimum and maximum are read unchecked, so they must be set along with it.
    if (!Summary.MeanHz) {
        return lines;
    }
    // A single reading has a mean but no uncertainty; the 0.0 then selects six decimals.
    const int decimals = DecimalsForUncertainty(Summary.MeanUncertaintyHz.value_or(0.0));
    std::string mean = "mean: " + Hz(*Summary.MeanHz, decimals);
    if (Summary.MeanUncertaintyHz) {
        mean += " ±" + Hz(*Summary.MeanUncertaintyHz, decimals) + " (95 %)";
    }
    lines.push_back(mean);
    if (Summary.StandardDeviationHz) {
        lines.push_back("standard deviation: " + Hz(*Summary.StandardDeviationHz, decimals));
    }
    lines.push_back("minimum: " + Hz(*Summary.MinimumHz, decimals));
    lines.push_back("maximum: " + Hz(*Summary.MaximumHz, decimals));
    if (const auto& tracked = Summary.PhaseTracked) {
        const int trackedDecimals = DecimalsForUncertainty(tracked->UncertaintyHz);
        lines.push_back("phase-tracked over " + PlainNumber(std::round(tracked->Seconds)) +
                        " s: " + Hz(tracked->FrequencyHz, trackedDecimals) + " ±" +
                        Hz(tracked->UncertaintyHz, trackedDecimals) + " (95 %)");
    }
    for (const TAllanPoint& point : Summary.Allan) {
        // Exponents keep a deviation readable when it is far below the mean's last decimal.
        lines.push_back("Allan deviation at " + std::to_string(point.TauSeconds) +
                        " s: " + Scientific(point.DeviationHz) + " Hz (" +
                        Scientific(point.DeviationHz / *Summary.MeanHz) + " of the mean)");
    }
    return lines;
}

}  // namespace kolebnik::measure
