/*
 * Derives a clock correction from one measured reference tone and applies it to later readings,
 * carrying the uncertainty through both steps.
 */
#include "measure/ClockCorrection.h"

#include <cmath>
#include <sstream>

namespace kolebnik::measure {
namespace {

bool IsPositiveFrequency(double hz) {
    return std::isfinite(hz) && hz > 0.0;
}

}  // namespace

std::optional<TClockCorrection> ClockCorrectionFrom(double ReferenceHz, double MeasuredHz,
                                                    double MeasuredUncertaintyHz,
                                                    std::string& Error) {
    if (!IsPositiveFrequency(ReferenceHz) || !IsPositiveFrequency(MeasuredHz)) {
        Error = "the reference and the measured frequency must be above 0 Hz";
        return std::nullopt;
    }
    // A 1000 Hz reference measured as 999.9 Hz gives a ratio of about 1.0001, so about +100 ppm:
    // the clock runs fast.
    const double ratio = ReferenceHz / MeasuredHz;
    TClockCorrection correction;
    correction.Ppm = (ratio - 1.0) * 1e6;
    // d(ratio)/d(measured) = -ratio / measured
    correction.UncertaintyPpm = ratio * MeasuredUncertaintyHz / MeasuredHz * 1e6;
    // The limit holds in both directions, and a correction of exactly the maximum still passes.
    if (std::abs(correction.Ppm) > MaximumClockErrorPpm) {
        std::ostringstream text;
        // The default six digits would print 10000.12 Hz as 10000.1.
        text.precision(10);
        text << "the tone measured " << MeasuredHz << " Hz, " << correction.Ppm
             << " ppm away from the reference " << ReferenceHz
             << " Hz: a sound card's clock is never that far off, so the reference frequency "
                "or the tone is wrong";
        Error = text.str();
        return std::nullopt;
    }
    return correction;
}

TCorrectedReading CorrectReading(double FrequencyHz, double UncertaintyHz,
                                 const TClockCorrection& Correction) {
    const double factor = 1.0 + Correction.Ppm * 1e-6;
    const double fromReading = UncertaintyHz * factor;
    const double fromCorrection = FrequencyHz * Correction.UncertaintyPpm * 1e-6;
    // The two errors are taken as independent, so they add as squares: at 1000 Hz, 0.004 Hz from
    // the reading and 3 ppm (0.003 Hz) from the correction give about 0.005 Hz.
    return {FrequencyHz * factor, std::hypot(fromReading, fromCorrection)};
}

}  // namespace kolebnik::measure
