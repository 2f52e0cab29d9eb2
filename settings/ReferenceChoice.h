#pragma once
// The window's reference tone on the right channel, remembered for the next start in
// $XDG_CONFIG_HOME/kolebnik/settings.ini (see ConfigFolder): section [reference], keys on
// (true or false) and hz. Written only when the user chooses in the window; the file's other
// sections are kept as they stand.

#include <string>

#include "settings/SettingsFile.h"

namespace kolebnik::settings {

struct TReferenceChoice {
    bool On = false;
    double Hz = 10000.0;  // kept while off, so that the dialog offers it again
};

struct TReferenceLookup {
    TReferenceChoice Choice;  // off when nothing usable is saved
    std::string Problem;      // why what the file holds is not used; empty when all is well
};

// Any one thread at a time; the file is read anew on every Load.
class TReferenceStore {
  public:
    // The file the input device is remembered in too.
    explicit TReferenceStore(std::string Path = DefaultSettingsPath());

    const std::string& Path() const { return FPath; }

    TReferenceLookup Load() const;
    // False with Error when the file cannot be written, or when it is there but cannot be
    // read (it is then left as it is).
    bool Save(const TReferenceChoice& Choice, std::string& Error) const;

  private:
    std::string FPath;
};

}  // namespace kolebnik::settings
