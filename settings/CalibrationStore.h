#pragma once
// Saved clock calibrations, one per sound device and sample rate, in
// $XDG_CONFIG_HOME/kolebnik/calibration.ini (see ConfigFolder). The file is written only by
// Save, that is only when the user calibrates; a file that cannot be read is reported and left
// alone.

#include <optional>
#include <string>

#include "measure/ClockCorrection.h"

namespace kolebnik::settings {

struct TCalibration {
    measure::TClockCorrection Correction;
    double ReferenceHz = 0.0;
    double Seconds = 0.0;  // of reference tone measured
    std::string Date;      // when it was measured, ISO 8601 local time
};

struct TCalibrationLookup {
    std::optional<TCalibration> Calibration;
    // Why a calibration that may be there is not applied (the file or the entry is bad);
    // empty when all is well, including when nothing was saved for the device.
    std::string Problem;
};

std::string DefaultCalibrationPath();

// Reads and writes one calibration file. Any one thread at a time; the file is read anew on
// every call, so a calibration saved by another run is seen.
class TCalibrationStore {
  public:
    explicit TCalibrationStore(std::string Path = DefaultCalibrationPath());

    const std::string& Path() const { return FPath; }

    TCalibrationLookup Find(const std::string& Device, int SampleRate) const;

    // Replaces the device's calibration at that rate, keeping every other one. False with
    // Error set when the file cannot be written, or when it exists but cannot be read (it is
    // then not overwritten, so nothing the user keeps there is lost).
    bool Save(const std::string& Device, int SampleRate, const TCalibration& Calibration,
              std::string& Error) const;

  private:
    std::string FPath;
};

}  // namespace kolebnik::settings
