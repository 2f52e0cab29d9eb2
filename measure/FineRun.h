#pragma once
// What the instrument features make of each fine result: the sound card's clock error taken
// out, and the result counted into a run's statistics or a calibration.

#include "measure/CalibrationRun.h"
#include "measure/ClockCorrection.h"
#include "measure/FineEstimator.h"
#include "measure/RunStatistics.h"

namespace kolebnik::measure {

// The result with its frequencies and its uncertainty corrected; the spectrum is left on the
// card's own scale.
TFineResult WithClockCorrection(const TFineResult& Result, const TClockCorrection& Correction);

// An ok result is a reading; any other status is a second without one.
void AddToRun(TRunStatistics& Run, const TFineResult& Result);
void AddToCalibration(TCalibrationRun& Run, const TFineResult& Result);

}  // namespace kolebnik::measure
