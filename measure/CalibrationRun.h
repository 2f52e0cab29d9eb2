#pragma once
// One calibration: fine readings of a reference tone of known frequency, one per second of
// sound, for a chosen number of seconds, and the clock correction they give.

#include <optional>
#include <string>

#include "measure/ClockCorrection.h"
#include "measure/RunStatistics.h"

namespace kolebnik::measure {

class TCalibrationRun {
  public:
    TCalibrationRun(double ReferenceHz, int Seconds);

    double ReferenceHz() const { return FReferenceHz; }
    int Seconds() const { return FSeconds; }

    // A second with a steady tone measured, or one without (no signal, unsteady, ...).
    void AddReading(double FrequencyHz, double UncertaintyHz);
    void AddGap();
    void TrackPhase(const TFineResult& Result) { FReadings.TrackPhase(Result); }

    int SecondsDone() const;
    bool Done() const { return SecondsDone() >= FSeconds; }

    // The correction from the seconds measured so far (a run cut short gives one too): from
    // the phase track of the reference when it has one, else from the readings' mean. Empty,
    // with Error set, when the tone was missing or unsteady in more than a tenth of them, or
    // when it is not the reference (see ClockCorrectionFrom).
    std::optional<TClockCorrection> Result(std::string& Error) const;

  private:
    double FReferenceHz;
    int FSeconds;
    TRunStatistics FReadings;
};

}  // namespace kolebnik::measure
