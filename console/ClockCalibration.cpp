/*
 * Decides which clock correction a run's fine readings get, and measures a new one against a
 * reference tone. Precedence runs from a reference on the right channel, through a ppm value on
 * the command line, to the calibration stored for a device. Calibrate fills that store: the
 * Measure callback feeds a local TCalibrationRun, whose result is printed and then saved. Saving
 * and looking up share one key, device name plus recorder rate, so later runs find what was saved.
 */
#include "console/ClockCalibration.h"

#include <chrono>
#include <string>

#include "audio/TAudio.h"
#include "console/SoundDriver.h"
#include "measure/CalibrationRun.h"
#include "measure/ResultWriter.h"
#include "measure/RunReport.h"

namespace kolebnik::console {
namespace {

// "default at 48000 Hz"
std::string DeviceAndRate(const TConsoleOptions& Options) {
    return CalibrationDeviceName(Options.Source) + " at " +
           std::to_string(audio::StoredSampleRate) + " Hz";
}

std::optional<measure::TClockCorrection> SavedCorrection(const TConsoleOptions& Options,
                                                         const settings::TCalibrationStore& Store,
                                                         std::ostream& Err) {
    const settings::TCalibrationLookup saved =
        Store.Find(CalibrationDeviceName(Options.Source), audio::StoredSampleRate);
    // A problem with the store is only reported; the run goes on, uncorrected if no calibration
    // came back with it.
    if (!saved.Problem.empty()) {
        Err << "kolebnik: " << saved.Problem << '\n';
    }
    if (!saved.Calibration) {
        return std::nullopt;
    }
    const settings::TCalibration& c = *saved.Calibration;
    Err << "kolebnik: calibrated: " << measure::CorrectionText(c.Correction) << " for "
        << DeviceAndRate(Options) << ", measured " << c.Date << " against "
        << FullPrecisionText(c.ReferenceHz) << " Hz\n";
    return c.Correction;
}

}  // namespace

std::optional<measure::TClockCorrection> CorrectionInForce(const TConsoleOptions& Options,
                                                           const settings::TCalibrationStore& Store,
                                                           std::ostream& Err) {
    if (Options.ClockPpm) {
        // A given 0 returns before the store is consulted, which is how it switches a saved
        // calibration off.
        if (*Options.ClockPpm == 0.0) {
            return std::nullopt;
        }
        Err << "kolebnik: calibrated: " << measure::SignedPpm(*Options.ClockPpm)
            << " ppm (--clock-ppm)\n";
        return measure::TClockCorrection{*Options.ClockPpm, 0.0};
    }
    // A file has no device whose clock could have been calibrated.
    if (!Options.InputFile.empty()) {
        return std::nullopt;
    }
    return SavedCorrection(Options, Store, Err);
}

std::optional<measure::TClockCorrection> FineCorrection(const TConsoleOptions& Options,
                                                        const settings::TCalibrationStore& Store,
                                                        std::ostream& Err) {
    if (!Options.RightReferenceHz) {
        return CorrectionInForce(Options, Store, Err);
    }
    // A correction from elsewhere would be taken out twice.
    Err << "kolebnik: readings through the " << FullPrecisionText(*Options.RightReferenceHz)
        << " Hz reference on the right channel; no clock correction (--clock-ppm or a saved "
           "calibration) is applied\n";
    return std::nullopt;
}

int Calibrate(const TConsoleOptions& Options, const settings::TCalibrationStore& Store,
              const TMeasurement& Measure, std::ostream& Out, std::ostream& Err) {
    // Relies on the parser having filled Seconds with a whole number from 2 to 86400: the
    // dereference is then valid and the cast exact.
    const int seconds = static_cast<int>(*Options.Seconds);
    measure::TCalibrationRun run(Options.ReferenceHz, seconds);
    // One reading per second of sound, as many as the calibration takes.
    TConsoleOptions measuring = Options;
    measuring.Fine = true;
    // With --seconds 30 the run is to end after 30 readings; Seconds is cleared so that no time
    // limit can cut in before the last one.
    measuring.Count = seconds;
    measuring.Seconds.reset();
    Err << "kolebnik: measuring the " << FullPrecisionText(Options.ReferenceHz)
        << " Hz reference for " << seconds << " s\n";
    Err.flush();
    // The run object lives in this call and is filled through the pointer, so Measure must be
    // finished with it when it returns.
    if (const int status = Measure(measuring, TFineHandling{{}, nullptr, &run}); status != 0) {
        return status;
    }
    // Status 0 does not prove that enough sound arrived, so the seconds collected are checked
    // before a result is asked for.
    if (!run.Done()) {
        Err << "kolebnik: the calibration got only " << run.SecondsDone() << " of " << seconds
            << " s of sound: nothing saved\n";
        return 1;
    }
    std::string error;
    const std::optional<measure::TClockCorrection> correction = run.Result(error);
    if (!correction) {
        Err << "kolebnik: no calibration: " << error << '\n';
        return 1;
    }
    // Printed and flushed before saving, so the correction is on Out even when the store then
    // fails and the exit code is 1.
    Out << measure::ClockCorrectionLine(*correction, seconds, Options.ReferenceHz) << '\n';
    Out.flush();
    // Options.Source does not say which device recorded a file, so there is no key to save this
    // correction under.
    if (!Options.InputFile.empty()) {
        Err << "kolebnik: measured from a file, so not saved; apply it with --clock-ppm "
            << measure::SignedPpm(correction->Ppm, measure::PpmDecimals(*correction)) << '\n';
        return 0;
    }
    const settings::TCalibration calibration{*correction, Options.ReferenceHz,
                                             static_cast<double>(seconds),
                                             LocalTimeText(std::chrono::system_clock::now())};
    if (!Store.Save(CalibrationDeviceName(Options.Source), audio::StoredSampleRate, calibration,
                    error)) {
        Err << "kolebnik: " << error << '\n';
        return 1;
    }
    Err << "kolebnik: saved for " << DeviceAndRate(Options) << " in " << Store.Path() << '\n';
    return 0;
}

}  // namespace kolebnik::console
