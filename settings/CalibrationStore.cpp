#include "settings/CalibrationStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kolebnik::settings {
namespace {

// Qt's settings file takes '/' for a group separator, so a device name keeps it escaped; '%'
// is escaped first, so that "a/b" and "a%2Fb" stay two devices (names without either are
// kept as they are, as older files hold them).
QString GroupOf(const std::string& Device, int SampleRate) {
    return QString::fromStdString(Device).replace('%', "%25").replace('/', "%2F") +
           QString(" %1 Hz").arg(SampleRate);
}

std::string FormatProblem(const std::string& Path) {
    return "the calibration file " + Path + " is not a settings file";
}

std::string AccessProblem(const std::string& Path) {
    return "the calibration file " + Path + " cannot be read (not a file, or no permission)";
}

// Qt keeps every settings file it has read in a process-wide cache and, for a file it has
// seen before, does not report a format error again (and would write over the bad file). So
// each read and write works on a private copy under a fresh name, in the first of Folders
// that takes one; a save then renames it over the file in one step.
class TPrivateCopy {
  public:
    TPrivateCopy(const QString& Original, const QStringList& Folders) {
        for (const QString& folder : Folders) {
            FFolder.emplace(folder + "/.kolebnik-XXXXXX");
            if (FFolder->isValid()) {
                FPath = FFolder->filePath("calibration.ini");
                FMade = !QFileInfo::exists(Original) || QFile::copy(Original, FPath);
                return;
            }
        }
    }

    // False when the copy could not be made: the original cannot be read, or no folder
    // takes a copy.
    bool Made() const { return FMade; }
    const QString& Path() const { return FPath; }

  private:
    std::optional<QTemporaryDir> FFolder;
    QString FPath;
    bool FMade = false;
};

// The file a save replaces: the target of a symbolic link, which stays a link.
QString FileToReplace(const QString& Path) {
    const QString target = QFileInfo(Path).canonicalFilePath();
    return target.isEmpty() ? Path : target;
}

// A number written by Save; a missing or mistyped one is no number.
std::optional<double> NumberIn(const QSettings& File, const char* Key) {
    bool ok = false;
    const double value = File.value(Key).toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::optional<TCalibration> CalibrationIn(const QSettings& File) {
    const auto ppm = NumberIn(File, "ppm");
    const auto uncertainty = NumberIn(File, "uncertainty_ppm");
    const auto reference = NumberIn(File, "reference_hz");
    const auto seconds = NumberIn(File, "seconds");
    if (!ppm || std::abs(*ppm) > measure::MaximumClockErrorPpm || !uncertainty ||
        *uncertainty < 0.0 || !reference || *reference <= 0.0 || !seconds || *seconds <= 0.0) {
        return std::nullopt;
    }
    return TCalibration{
        {*ppm, *uncertainty}, *reference, *seconds, File.value("date").toString().toStdString()};
}

}  // namespace

std::string DefaultCalibrationPath() {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/kolebnik/calibration.ini")
        .toStdString();
}

TCalibrationStore::TCalibrationStore(std::string Path) : FPath(std::move(Path)) {}

TCalibrationLookup TCalibrationStore::Find(const std::string& Device, int SampleRate) const {
    const QString path = QString::fromStdString(FPath);
    if (!QFileInfo::exists(path)) {
        return {};
    }
    const std::string ignored = "; no saved calibration is applied";
    // Beside the file, or when its folder is read-only, in the temporary folder.
    const TPrivateCopy copy(path, {QFileInfo(path).absolutePath(), QDir::tempPath()});
    if (!copy.Made()) {
        return {std::nullopt, AccessProblem(FPath) + ignored};
    }
    QSettings file(copy.Path(), QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        return {std::nullopt, FormatProblem(FPath) + ignored};
    }
    const QString group = GroupOf(Device, SampleRate);
    if (!file.childGroups().contains(group)) {
        return {};
    }
    file.beginGroup(group);
    std::optional<TCalibration> calibration = CalibrationIn(file);
    if (!calibration) {
        return {std::nullopt, "the calibration of " + Device + " at " + std::to_string(SampleRate) +
                                  " Hz in " + FPath + " is damaged and is not applied"};
    }
    return {std::move(calibration), {}};
}

bool TCalibrationStore::Save(const std::string& Device, int SampleRate,
                             const TCalibration& Calibration, std::string& Error) const {
    const QString path = QString::fromStdString(FPath);
    const QString target = FileToReplace(path);
    const QString folder = QFileInfo(target).absolutePath();
    const std::string notSaved = "could not save the calibration to " + FPath;
    if (!QDir().mkpath(folder)) {
        Error = notSaved + " (cannot make the folder)";
        return false;
    }
    const std::string kept = ", so it is not overwritten; mend or remove it and calibrate again";
    const TPrivateCopy copy(path, {folder});
    if (!copy.Made()) {
        Error = QFileInfo::exists(path) ? AccessProblem(FPath) + kept : notSaved;
        return false;
    }
    QSettings file(copy.Path(), QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        Error = FormatProblem(FPath) + kept;
        return false;
    }
    file.beginGroup(GroupOf(Device, SampleRate));
    file.setValue("ppm", Calibration.Correction.Ppm);
    file.setValue("uncertainty_ppm", Calibration.Correction.UncertaintyPpm);
    file.setValue("reference_hz", Calibration.ReferenceHz);
    file.setValue("seconds", Calibration.Seconds);
    file.setValue("date", QString::fromStdString(Calibration.Date));
    file.endGroup();
    file.sync();
    std::error_code renamed;
    if (file.status() == QSettings::NoError) {
        std::filesystem::rename(copy.Path().toStdString(), target.toStdString(), renamed);
    }
    if (file.status() != QSettings::NoError || renamed) {
        Error = notSaved + (renamed ? " (" + renamed.message() + ")" : "");
        return false;
    }
    return true;
}

}  // namespace kolebnik::settings
