#include "settings/ReferenceChoice.h"

#include <optional>

#include "settings/ConfigFile.h"
#include "settings/IniFile.h"

namespace kolebnik::settings {
namespace {

constexpr const char* kSection = "reference";

std::string Unusable(const std::string& Path) {
    return "the settings file " + Path + " cannot be read or is not a settings file";
}

std::optional<std::string> TextIn(const TIniFile& File, const char* Key) {
    const std::optional<TIniValue> value = File.Value(kSection, Key);
    return value && !value->Typed ? std::optional(value->Text) : std::nullopt;
}

// The section as Save writes it; nullopt when a value is missing or not one Save writes.
std::optional<TReferenceChoice> ChoiceIn(const TIniFile& File) {
    const std::optional<std::string> on = TextIn(File, "on");
    if (!on || (*on != "true" && *on != "false")) {
        return std::nullopt;
    }
    const std::optional<std::string> hz = TextIn(File, "hz");
    const double value = hz ? NumberOf(*hz).value_or(0.0) : 0.0;
    return value > 0.0 ? std::optional(TReferenceChoice{*on == "true", value}) : std::nullopt;
}

}  // namespace

std::string DefaultReferencePath() {
    return ConfigFolder() + "/settings.ini";
}

TReferenceStore::TReferenceStore(std::string Path) : FPath(std::move(Path)) {}

TReferenceLookup TReferenceStore::Load() const {
    const TFileRead read = ReadConfigFile(FPath);
    if (read.Absent) {
        return {};
    }
    const std::optional<TIniFile> file = read.Text ? TIniFile::Parse(*read.Text) : std::nullopt;
    if (!file) {
        return {{}, Unusable(FPath) + "; no reference tone is used"};
    }
    if (!file->HasSection(kSection)) {
        return {};
    }
    const std::optional<TReferenceChoice> choice = ChoiceIn(*file);
    if (!choice) {
        return {{}, "the reference tone saved in " + FPath + " is damaged and is not used"};
    }
    return {*choice, {}};
}

bool TReferenceStore::Save(const TReferenceChoice& Choice, std::string& Error) const {
    return UpdateConfigFile(
        FPath,
        [&](const TFileRead& now, std::string& text, std::string& problem) {
            std::optional<TIniFile> file = now.Absent ? TIniFile::Parse("")
                                           : now.Text ? TIniFile::Parse(*now.Text)
                                                      : std::nullopt;
            if (!file) {
                problem = Unusable(FPath) + ", so the reference tone is not remembered in it";
                return false;
            }
            file->Set(kSection,
                      {{"on", Choice.On ? "true" : "false"}, {"hz", NumberText(Choice.Hz)}});
            text = file->Text();
            return true;
        },
        "could not remember the reference tone in " + FPath, Error);
}

}  // namespace kolebnik::settings
