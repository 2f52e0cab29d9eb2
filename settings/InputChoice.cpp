#include "settings/InputChoice.h"

#include "settings/ConfigFile.h"
#include "settings/IniFile.h"

namespace kolebnik::settings {
namespace {

constexpr const char* kSection = "input";
constexpr const char* kKey = "device";

std::string Unusable(const std::string& Path) {
    return "the settings file " + Path + " cannot be read or is not a settings file";
}

}  // namespace

std::string DefaultSettingsPath() {
    return ConfigFolder() + "/settings.ini";
}

TInputChoiceStore::TInputChoiceStore(std::string Path) : FPath(std::move(Path)) {}

TInputChoiceLookup TInputChoiceStore::Load() const {
    const TFileRead read = ReadConfigFile(FPath);
    if (read.Absent) {
        return {};
    }
    const std::optional<TIniFile> file = read.Text ? TIniFile::Parse(*read.Text) : std::nullopt;
    if (!file) {
        return {std::nullopt, Unusable(FPath) + "; the input device is not taken from it"};
    }
    const std::optional<TIniValue> device = file->Value(kSection, kKey);
    if (!device || device->Typed || device->Text.empty()) {
        return {};
    }
    return {device->Text, {}};
}

bool TInputChoiceStore::Save(const std::string& Device, std::string& Error) const {
    return UpdateConfigFile(
        FPath,
        [&](const TFileRead& now, std::string& text, std::string& problem) {
            std::optional<TIniFile> file = now.Absent ? TIniFile::Parse("")
                                           : now.Text ? TIniFile::Parse(*now.Text)
                                                      : std::nullopt;
            if (!file) {
                problem = Unusable(FPath) + ", so the input device is not remembered in it";
                return false;
            }
            file->Set(kSection, {{kKey, Device}});
            text = file->Text();
            return true;
        },
        "could not remember the input device in " + FPath, Error);
}

}  // namespace kolebnik::settings
