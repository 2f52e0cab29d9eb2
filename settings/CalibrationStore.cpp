/*
 * Keeps clock calibrations as groups of an ini file, one group per device and sample rate. Find
 * reads the file and turns a group back into a calibration, telling "nothing saved" from "saved
 * but unusable" by whether Problem is set. Save passes an edit to UpdateConfigFile, which runs it
 * under a lock and replaces the file by renaming a finished one over it. Find takes no lock:
 * because of that rename it reads either the old file or the new one. Both sides must agree on
 * GroupOf and on the key names.
 */
#include "settings/CalibrationStore.h"

#include <cmath>
#include <optional>

#include "settings/ConfigFile.h"
#include "settings/IniFile.h"

namespace kolebnik::settings {
namespace {

// Qt's settings took '/' for a group separator, so a device name keeps it escaped; '%' is
// escaped first, so that "a/b" and "a%2Fb" stay two devices (names without either are kept as
// they are, as older files hold them).
std::string GroupOf(const std::string& Device, int SampleRate) {
    // One pass over the name, so a '%' put in by an escape is not escaped again. At 48000, "a/b"
    // becomes "a%2Fb 48000 Hz" and "a%2Fb" becomes "a%252Fb 48000 Hz".
    std::string group;
    for (const char c : Device) {
        group += c == '%' ? std::string("%25") : c == '/' ? std::string("%2F") : std::string(1, c);
    }
    return group + " " + std::to_string(SampleRate) + " Hz";
}

// Find and Save each add their own ending to this text and to AccessProblem's, saying what follows
// for the user.
std::string FormatProblem(const std::string& Path) {
    return "the calibration file " + Path + " is not a settings file";
}

std::string AccessProblem(const std::string& Path) {
    return "the calibration file " + Path + " cannot be read (not a file, or no permission)";
}

// A number written by Save; a missing or mistyped one is no number.
std::optional<double> NumberIn(const TIniFile& File, const std::string& Group, const char* Key) {
    const std::optional<TIniValue> value = File.Value(Group, Key);
    return value && !value->Typed ? NumberOf(value->Text) : std::nullopt;
}

std::optional<TCalibration> CalibrationIn(const TIniFile& File, const std::string& Group) {
    const auto ppm = NumberIn(File, Group, "ppm");
    const auto uncertainty = NumberIn(File, Group, "uncertainty_ppm");
    const auto reference = NumberIn(File, Group, "reference_hz");
    const auto seconds = NumberIn(File, Group, "seconds");
    const std::optional<TIniValue> date = File.Value(Group, "date");
    // Each value is tested for presence before it is read, so the order within a pair matters. One
    // bad number rejects the whole entry. An uncertainty of zero is accepted, a reference or
    // duration of zero is not; a missing date is accepted and becomes an empty one.
    if (!ppm || std::abs(*ppm) > measure::MaximumClockErrorPpm || !uncertainty ||
        *uncertainty < 0.0 || !reference || *reference <= 0.0 || !seconds || *seconds <= 0.0 ||
        (date && date->Typed)) {
        return std::nullopt;
    }
    return TCalibration{{*ppm, *uncertainty}, *reference, *seconds, date ? date->Text : ""};
}

}  // namespace

std::string DefaultCalibrationPath() {
    return ConfigFolder() + "/calibration.ini";
}

TCalibrationStore::TCalibrationStore(std::string Path) : FPath(std::move(Path)) {}

TCalibrationLookup TCalibrationStore::Find(const std::string& Device, int SampleRate) const {
    const TFileRead read = ReadConfigFile(FPath);
    // Absent is tested before Text, since a file that was never made has no text either and is no
    // problem to report.
    if (read.Absent) {
        return {};
    }
    const std::string ignored = "; no saved calibration is applied";
    if (!read.Text) {
        return {std::nullopt, AccessProblem(FPath) + ignored};
    }
    const std::optional<TIniFile> file = TIniFile::Parse(*read.Text);
    if (!file) {
        return {std::nullopt, FormatProblem(FPath) + ignored};
    }
    const std::string group = GroupOf(Device, SampleRate);
    // A device without a group has simply not been calibrated at this rate, so Problem stays
    // empty; a group with bad values is reported below.
    if (!file->HasSection(group)) {
        return {};
    }
    std::optional<TCalibration> calibration = CalibrationIn(*file, group);
    if (!calibration) {
        return {std::nullopt, "the calibration of " + Device + " at " + std::to_string(SampleRate) +
                                  " Hz in " + FPath + " is damaged and is not applied"};
    }
    return {std::move(calibration), {}};
}

// Read, changed and written under the file's lock, so that two programs saving at once (two
// cards calibrated side by side) both keep theirs.
bool TCalibrationStore::Save(const std::string& Device, int SampleRate,
                             const TCalibration& Calibration, std::string& Error) const {
    const std::string notSaved = "could not save the calibration to " + FPath;
    const std::string kept = ", so it is not overwritten; mend or remove it and calibrate again";
    return UpdateConfigFile(
        FPath,
        [&](const TFileRead& read, std::string& text, std::string& problem) {
            // The file exists but gave no text. Returning false makes UpdateConfigFile stop before
            // it writes, and problem is the caller's Error, so this message reaches the user as it
            // stands.
            if (!read.Absent && !read.Text) {
                problem = AccessProblem(FPath) + kept;
                return false;
            }
            // An absent file counts as an empty text here, so the first save takes the same way as
            // later ones.
            std::optional<TIniFile> file = TIniFile::Parse(read.Text.value_or(""));
            if (!file) {
                problem = FormatProblem(FPath) + kept;
                return false;
            }
            // These are the keys CalibrationIn looks for. If one of the four numbers were renamed
            // on this side alone, Find would report each new entry as damaged.
            file->Set(GroupOf(Device, SampleRate),
                      {{"ppm", NumberText(Calibration.Correction.Ppm)},
                       {"uncertainty_ppm", NumberText(Calibration.Correction.UncertaintyPpm)},
                       {"reference_hz", NumberText(Calibration.ReferenceHz)},
                       {"seconds", NumberText(Calibration.Seconds)},
                       {"date", Calibration.Date}});
            // The text of the whole file goes back, not just this group, because UpdateConfigFile
            // replaces the file entirely.
            text = file->Text();
            return true;
        },
        notSaved, Error);
}

}  // namespace kolebnik::settings
