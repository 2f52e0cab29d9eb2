#pragma once
// The input device chosen in the window, remembered for the next start in
// $XDG_CONFIG_HOME/kolebnik/settings.ini (see ConfigFolder): section [input], key device, the
// name as -D takes it. Written only when the user chooses a device.

#include <optional>
#include <string>

#include "settings/SettingsFile.h"

namespace kolebnik::settings {

// A device to record from: its name as -D takes it, and the words that describe it (several
// lines, or none).
struct TInputDevice {
    std::string Name;
    std::string Description;
};

struct TInputChoiceLookup {
    std::optional<std::string> Device;  // none remembered, or the file could not be read
    std::string Problem;                // why a file that is there was not read; else empty
};

// Any one thread at a time.
class TInputChoiceStore {
  public:
    explicit TInputChoiceStore(std::string Path = DefaultSettingsPath());

    TInputChoiceLookup Load() const;
    // False with Error when the file cannot be written, or when it is there but cannot be
    // read (it is then left as it is).
    bool Save(const std::string& Device, std::string& Error) const;

  private:
    std::string FPath;
};

}  // namespace kolebnik::settings
