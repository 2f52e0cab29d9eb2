#include "app/CommandLine.h"

#include <string_view>

namespace kolebnik::app {
namespace {

// -D NAME, -DNAME, --device NAME, --device=NAME: the value, or nullopt for another argument.
// `next` is advanced past a value taken from the following argument; `missing` tells that
// there was none.
std::optional<std::string> DeviceValue(const std::vector<std::string>& args, std::size_t& next,
                                       bool& missing) {
    const std::string& arg = args[next];
    if (arg == "-D" || arg == "--device") {
        missing = next + 1 >= args.size();
        return missing ? std::string() : args[++next];
    }
    if (arg.starts_with("--device=")) {
        return arg.substr(std::string_view("--device=").size());
    }
    if (arg.starts_with("-D")) {
        return arg.substr(2);
    }
    return std::nullopt;
}

TCommandLine Failed(std::string error) {
    TCommandLine line;
    line.Action = TCommandLine::TAction::Error;
    line.Error = std::move(error);
    return line;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments) {
    TCommandLine line;
    if (!Arguments.empty()) {
        line.FirstArgument = Arguments.front();
    }
    for (std::size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& arg = Arguments[i];
        if (arg == "--help" || arg == "-h") {
            line.Action = TCommandLine::TAction::Help;
            return line;
        }
        if (arg == "--version") {
            line.Action = TCommandLine::TAction::Version;
            return line;
        }
        bool missing = false;
        if (const auto device = DeviceValue(Arguments, i, missing)) {
            if (missing || device->empty()) {
                return Failed("option '" + arg + "' needs a device name");
            }
            std::string error;
            if (!console::ParseDeviceName(*device, line.Source, error)) {
                return Failed(error);
            }
            continue;
        }
        if (arg == "--fine") {
            line.Fine = true;
            continue;
        }
        if (arg == "--screenshot") {
            if (i + 1 >= Arguments.size()) {
                return Failed("option '--screenshot' needs a folder");
            }
            line.ScreenshotDir = Arguments[++i];
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            return Failed("unknown option '" + arg + "'");
        }
        // Other words are allowed and mean nothing, except "tq" as the very first.
    }
    return line;
}

std::string UsageText() {
    return "Usage: kolebnik [tq] [-D NAME | -D tone:FREQ] [--fine]\n"
           "A frequency meter for audio-band signals (10 Hz - 22000 Hz) at the sound card's "
           "input.\n"
           "\n"
           "  tq               as the first argument: the full window with the test panel\n"
           "                   (otherwise the compact readout alone)\n"
           "  -D, --device NAME\n"
           "                   record from the ALSA device NAME, as in `arecord -D NAME`\n"
           "                   (default: ALSA's \"default\", usually the sound server)\n"
           "  -D tone:FREQ     measure a built-in test tone of FREQ Hz instead of a sound card\n"
           "  --fine           start in fine mode: the readout shows the fine estimator's\n"
           "                   reading with its uncertainty's digits (right-click the readout\n"
           "                   for \"Fine resolution\" to switch)\n"
           "  --measure ...    measure without a window, one line per result\n"
           "                   (kolebnik --measure --help lists its options)\n"
           "  --calibrate HZ   measure the sound card's clock against a reference tone of HZ\n"
           "                   (kolebnik --measure --help tells more)\n"
           "  --list-devices   list the input, output and mixer devices and exit\n"
           "  --help           show this text and exit\n"
           "  --version        show the version and exit\n";
}

std::string VersionText() {
    return "kolebnik 1.01\n";
}

}  // namespace kolebnik::app
