#pragma once
// What becomes of each fine reading in a console run: taken into a calibration, or corrected
// for the sound card's clock, printed and counted into the run's statistics.

#include <optional>
#include <string>

#include "console/ConsoleOptions.h"
#include "measure/CalibrationRun.h"
#include "measure/ClockCorrection.h"
#include "measure/FineChannels.h"
#include "measure/FineEstimator.h"
#include "measure/ResultWriter.h"
#include "measure/RunStatistics.h"

namespace kolebnik::console {

struct TFineHandling {
    std::optional<measure::TClockCorrection> Correction;
    measure::TRunStatistics* Statistics = nullptr;    // --stats; not owned
    measure::TCalibrationRun* Calibration = nullptr;  // --calibrate: nothing is printed
};

// The channel the fine readings are of and the reference they are taken through (--channel,
// --reference).
TFineChoice FineChoiceOf(const TConsoleOptions& Options);

void TakeFineReading(const TFineHandling& Handling, TResultWriter& Writer, const std::string& Stamp,
                     const TFineResult& Result);

}  // namespace kolebnik::console
