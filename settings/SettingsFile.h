#pragma once
// The window's settings file, $XDG_CONFIG_HOME/kolebnik/settings.ini (see ConfigFolder): each
// setting keeps a section of its own, and saving one keeps the others as they stand.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/IniFile.h"

namespace kolebnik::settings {

std::string DefaultSettingsPath();

// The file at Path as it stands, an empty one when it is not there; nullopt with Problem set
// when it is there but cannot be read or is no settings file.
std::optional<TIniFile> LoadSettings(const std::string& Path, std::string& Problem);

// Gives Section these values under the file's lock. What names the setting in the error ("the
// input device"): false with Error when the file cannot be written, or when it is there but
// cannot be read (it is then left as it is).
bool SaveSettings(const std::string& Path, const std::string& Section,
                  const std::vector<std::pair<std::string, std::string>>& Values,
                  const std::string& What, std::string& Error);

}  // namespace kolebnik::settings
