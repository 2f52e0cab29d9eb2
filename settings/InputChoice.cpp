/*
 * Remembers one device name under a single key of the shared settings file; a lookup reports a
 * problem only for a file that is there but unusable, and saving is left to SaveSettings.
 */
#include "settings/InputChoice.h"

#include "settings/SettingsFile.h"

namespace kolebnik::settings {
namespace {

constexpr const char* kSection = "input";
constexpr const char* kKey = "device";

}  // namespace

TInputChoiceStore::TInputChoiceStore(std::string Path) : FPath(std::move(Path)) {}

TInputChoiceLookup TInputChoiceStore::Load() const {
    std::string problem;
    const std::optional<TIniFile> file = LoadSettings(FPath, problem);
    if (!file) {
        return {std::nullopt, problem + "; the input device is not taken from it"};
    }
    const std::optional<TIniValue> device = file->Value(kSection, kKey);
    // A missing, typed or empty value counts as nothing remembered, not as a problem.
    if (!device || device->Typed || device->Text.empty()) {
        return {};
    }
    return {device->Text, {}};
}

bool TInputChoiceStore::Save(const std::string& Device, std::string& Error) const {
    return SaveSettings(FPath, kSection, {{kKey, Device}}, "the input device", Error);
}

}  // namespace kolebnik::settings
