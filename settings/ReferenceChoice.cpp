/*
 * Saves the reference tone's switch and frequency together in one section and reads them back as a
 * pair. Load checks the file, then the section, then both values, and gives the default,
 * switched-off choice at the first that fails.
 */
#include "settings/ReferenceChoice.h"

#include <optional>

namespace kolebnik::settings {
namespace {

constexpr const char* kSection = "reference";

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
    // Text that is no number becomes 0.0, which the check below refuses together with zero and
    // negative frequencies.
    const double value = hz ? NumberOf(*hz).value_or(0.0) : 0.0;
    return value > 0.0 ? std::optional(TReferenceChoice{*on == "true", value}) : std::nullopt;
}

}  // namespace

TReferenceStore::TReferenceStore(std::string Path) : FPath(std::move(Path)) {}

TReferenceLookup TReferenceStore::Load() const {
    std::string problem;
    const std::optional<TIniFile> file = LoadSettings(FPath, problem);
    if (!file) {
        return {{}, problem + "; no reference tone is used"};
    }
    // Before the first Save the section is simply not there, so this is no problem; a section with
    // unusable values is one.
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
    return SaveSettings(FPath, kSection,
                        {{"on", Choice.On ? "true" : "false"}, {"hz", NumberText(Choice.Hz)}},
                        "the reference tone", Error);
}

}  // namespace kolebnik::settings
