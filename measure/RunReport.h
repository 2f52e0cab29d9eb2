#pragma once
// The texts of a run's statistics and of a clock correction, as the console prints them and
// the windows show them. The point is the decimal separator whatever the locale.

#include <string>
#include <vector>

#include "measure/ClockCorrection.h"
#include "measure/RunStatistics.h"

namespace kolebnik::measure {

// "clock correction: +37.000 ppm ±0.004 ppm (30 s of 1000 Hz)"
std::string ClockCorrectionLine(const TClockCorrection& Correction, int Seconds,
                                double ReferenceHz);

// "+37.000 ppm ±0.004 ppm": thousandths of a ppm at least, more when the uncertainty is
// smaller still, so that it never shows as 0.
std::string CorrectionText(const TClockCorrection& Correction);
int PpmDecimals(const TClockCorrection& Correction);

// "+37.000", "-2.500": ppm as --clock-ppm takes them
std::string SignedPpm(double Ppm, int Decimals = 3);

// One line per figure: the count, the mean with its 95 % uncertainty, the standard deviation,
// the extremes and one line per Allan deviation, with as many decimals as the mean's
// uncertainty supports.
std::vector<std::string> RunSummaryLines(const TRunSummary& Summary);

// Decimals that show Uncertainty with two significant digits (0 .. 9).
int DecimalsForUncertainty(double Uncertainty);

}  // namespace kolebnik::measure
