/*
 * Scales a fine result by the clock's offset and counts results into a run or a calibration. The
 * correction works on a copy; the counting gives each result to the run's phase tracking first,
 * then adds a reading or a gap.
 */
#include "measure/FineRun.h"

namespace kolebnik::measure {
namespace {

template <typename Run>
void Add(Run& run, const TFineResult& result) {
    run.TrackPhase(result);
    if (result.Status == TFineStatus::Ok && result.HasFrequency()) {
        run.AddReading(result.FrequencyHz, result.UncertaintyHz);
    } else {
        run.AddGap();
    }
}

}  // namespace

TFineResult WithClockCorrection(const TFineResult& Result, const TClockCorrection& Correction) {
    TFineResult corrected = Result;
    if (Result.HasFrequency()) {
        const TCorrectedReading reading =
            CorrectReading(Result.FrequencyHz, Result.UncertaintyHz, Correction);
        corrected.FrequencyHz = reading.FrequencyHz;
        corrected.UncertaintyHz = reading.UncertaintyHz;
        // The rate scales by the frequency's kind of factor: 10 ppm turns 48000 Hz into 48000.48
        // Hz.
        corrected.SampleRateHz = Result.SampleRateHz * (1.0 + Correction.Ppm * 1e-6);
        corrected.ClockUncertaintyPpm = Correction.UncertaintyPpm;
    }
    // Outside the check above, since it depends only on a second tone being present.
    if (Result.SecondToneHz) {
        corrected.SecondToneHz = *Result.SecondToneHz * (1.0 + Correction.Ppm * 1e-6);
    }
    return corrected;
}

void AddToRun(TRunStatistics& Run, const TFineResult& Result) {
    Add(Run, Result);
}

void AddToCalibration(TCalibrationRun& Run, const TFineResult& Result) {
    Add(Run, Result);
}

}  // namespace kolebnik::measure
