#pragma once
// The program's command line. Nothing here needs a display, so --help and --version work
// without one.

#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleOptions.h"

namespace kolebnik::app {

struct TCommandLine {
    enum class TAction { Run, Help, Version, Error };

    TAction Action = TAction::Run;
    std::string Error;              // with TAction::Error: what was wrong
    std::string FirstArgument;      // exactly "tq" selects the full window
    console::TDeviceChoice Source;  // -D NAME (the wave mapper's ALSA device) or -D tone:FREQ
    std::string ScreenshotDir;      // --screenshot DIR: grab the windows into DIR, then quit
    bool Fine = false;              // --fine: start in fine mode
    bool PlatformChosen = false;    // Qt's -platform NAME was given
    std::string Platform;           // its NAME
    std::string PluginPath;         // Qt's -platformpluginpath FOLDER
};

// Arguments without the program's name.
TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments);

// The whole usage text: the window's options, then those of the console mode.
std::string UsageText();
std::string WindowUsageText();
std::string VersionText();

}  // namespace kolebnik::app
