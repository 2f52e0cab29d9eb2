#include "console/FineHandling.h"

#include "measure/FineRun.h"

namespace kolebnik::console {

TFineChoice FineChoiceOf(const TConsoleOptions& Options) {
    return {Options.RightChannel ? TFineChannel::Right : TFineChannel::Left,
            Options.RightReferenceHz};
}

void TakeFineReading(const TFineHandling& Handling, TResultWriter& Writer, const std::string& Stamp,
                     const TFineResult& Result) {
    // A calibration measures the card's own clock, so it takes the readings as they are.
    if (Handling.Calibration) {
        measure::AddToCalibration(*Handling.Calibration, Result);
        return;
    }
    const TFineResult reading =
        Handling.Correction ? measure::WithClockCorrection(Result, *Handling.Correction) : Result;
    Writer.WriteFine(Stamp, reading);
    if (Handling.Statistics) {
        measure::AddToRun(*Handling.Statistics, reading);
    }
}

}  // namespace kolebnik::console
