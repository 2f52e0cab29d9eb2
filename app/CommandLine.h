#pragma once
// The program's command line. Nothing here needs a display, so --help and --version work
// without one.

#include <optional>
#include <string>
#include <vector>

namespace kolebnik::app {

struct TCommandLine {
    enum class TAction { Run, Help, Version, Error };

    TAction Action = TAction::Run;
    std::string Error;             // with TAction::Error: what was wrong
    std::string FirstArgument;     // exactly "tq" selects the full window
    std::string Device;            // -D NAME: the ALSA device of the wave mapper; empty: "default"
    std::optional<double> ToneHz;  // -D tone:FREQ: the built-in test tone instead of a sound card
    std::string ScreenshotDir;     // --screenshot DIR: grab the windows into DIR, then quit
};

// Arguments without the program's name.
TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments);

std::string UsageText();
std::string VersionText();

}  // namespace kolebnik::app
