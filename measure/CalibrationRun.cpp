#include "measure/CalibrationRun.h"

namespace kolebnik::measure {

TCalibrationRun::TCalibrationRun(double ReferenceHz, int Seconds)
    : FReferenceHz(ReferenceHz), FSeconds(Seconds) {}

void TCalibrationRun::AddReading(double FrequencyHz, double UncertaintyHz) {
    FReadings.AddReading(FrequencyHz, UncertaintyHz);
}

void TCalibrationRun::AddGap() {
    FReadings.AddGap();
}

int TCalibrationRun::SecondsDone() const {
    return static_cast<int>(FReadings.SecondsCovered());
}

std::optional<TClockCorrection> TCalibrationRun::Result(std::string& Error) const {
    const TRunSummary summary = FReadings.Summary();
    // A reference that comes and goes, or wanders, would pass its faults on to every
    // corrected reading; a tenth of the seconds is what a loose cable or a bump may cost.
    const std::size_t seconds = summary.Count + summary.Missing;
    const std::string check = ": check that the reference is connected and playing";
    if (summary.Missing * 10 > seconds) {
        Error = "no steady reference tone in " + std::to_string(summary.Missing) + " of " +
                std::to_string(seconds) + " s" + check;
        return std::nullopt;
    }
    if (summary.Count < 2) {
        Error = "a calibration needs at least 2 s of the reference tone" + check;
        return std::nullopt;
    }
    if (summary.PhaseTracked) {
        return ClockCorrectionFrom(FReferenceHz, summary.PhaseTracked->FrequencyHz,
                                   summary.PhaseTracked->UncertaintyHz, Error);
    }
    return ClockCorrectionFrom(FReferenceHz, *summary.MeanHz, *summary.MeanUncertaintyHz, Error);
}

}  // namespace kolebnik::measure
