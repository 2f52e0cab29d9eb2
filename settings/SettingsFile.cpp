/*
 * Joins the INI parser to the locked file update: loading parses what is on disk, and saving does
 * the same under the lock, changes one section and writes the whole text back.
 */
#include "settings/SettingsFile.h"

#include "settings/ConfigFile.h"

namespace kolebnik::settings {
namespace {

// An absent file counts as an empty one, so that the first save can create it. An unreadable file
// gives nullopt, just as malformed text does.
std::optional<TIniFile> ParsedFile(const TFileRead& Read) {
    return Read.Absent ? TIniFile::Parse("")
           : Read.Text ? TIniFile::Parse(*Read.Text)
                       : std::nullopt;
}

std::string Unusable(const std::string& Path) {
    return "the settings file " + Path + " cannot be read or is not a settings file";
}

}  // namespace

std::string DefaultSettingsPath() {
    return ConfigFolder() + "/settings.ini";
}

std::optional<TIniFile> LoadSettings(const std::string& Path, std::string& Problem) {
    std::optional<TIniFile> file = ParsedFile(ReadConfigFile(Path));
    if (!file) {
        Problem = Unusable(Path);
    }
    return file;
}

bool SaveSettings(const std::string& Path, const std::string& Section,
                  const std::vector<std::pair<std::string, std::string>>& Values,
                  const std::string& What, std::string& Error) {
    return UpdateConfigFile(
        Path,
        [&](const TFileRead& now, std::string& text, std::string& problem) {
            // Parsed from what was read under the lock, not from an earlier load, so sections
            // saved meanwhile by another program are kept.
            std::optional<TIniFile> file = ParsedFile(now);
            if (!file) {
                problem = Unusable(Path) + ", so " + What + " is not remembered in it";
                return false;
            }
            file->Set(Section, Values);
            text = file->Text();
            return true;
        },
        "could not remember " + What + " in " + Path, Error);
}

}  // namespace kolebnik::settings
