#pragma once
// The sound card's clock in the console mode: the correction a run's fine readings get, and
// `--calibrate`, which measures it.

#include <functional>
#include <optional>
#include <ostream>

#include "console/ConsoleOptions.h"
#include "console/FineHandling.h"
#include "measure/ClockCorrection.h"
#include "settings/CalibrationStore.h"

namespace kolebnik::console {

// Runs a measurement with these options, its fine readings going through the handling;
// returns the exit code.
using TMeasurement = std::function<int(const TConsoleOptions&, const TFineHandling&)>;

// --clock-ppm when given (none for 0); else, for a device, the calibration saved for it at the
// recorder's rate. Says on Err which one applies ("calibrated: ..."), and why a saved one
// cannot be read.
std::optional<measure::TClockCorrection> CorrectionInForce(const TConsoleOptions& Options,
                                                           const settings::TCalibrationStore& Store,
                                                           std::ostream& Err);

// What a run's fine readings are corrected with: nothing when they are taken through a
// reference on the right channel, which measures the card's clock in the same samples (said on
// Err), else CorrectionInForce.
std::optional<measure::TClockCorrection> FineCorrection(const TConsoleOptions& Options,
                                                        const settings::TCalibrationStore& Store,
                                                        std::ostream& Err);

// --calibrate: one fine reading per second of the reference for Options.Seconds seconds, the
// correction printed on Out and, measured from a device, saved in Store. Returns the exit code:
// 1 when the reference was not measured well enough or the correction cannot be saved.
int Calibrate(const TConsoleOptions& Options, const settings::TCalibrationStore& Store,
              const TMeasurement& Measure, std::ostream& Out, std::ostream& Err);

}  // namespace kolebnik::console
