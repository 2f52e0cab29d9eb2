/*
 * Reads the arguments in one pass from left to right and fills a TCommandLine, whose Action stays
 * Run unless help, the version or an error is met. Toolkit options are recognised first and
 * stepped over with their values, so the program's own options and the first-argument rule never
 * see them. The pass ends at the first help, version or faulty argument, and what follows it is
 * not looked at. The usage and version texts are plain strings, apart from that pass.
 */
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
        // With "-D" as the last of 3 arguments, next is 2 and 3 >= 3 sets `missing`. The empty
        // string returned then still means "this was the device option"; nullopt would let the
        // caller report it as an unknown one.
        missing = next + 1 >= args.size();
        return missing ? std::string() : args[++next];
    }
    // "--device=" alone gives an empty value with `missing` left false, so the caller has to test
    // for both.
    if (arg.starts_with("--device=")) {
        return arg.substr(std::string_view("--device=").size());
    }
    // The bare "-D" was handled above, so at least one character follows here: "-Dtone:440" gives
    // "tone:440".
    if (arg.starts_with("-D")) {
        return arg.substr(2);
    }
    return std::nullopt;
}

// Qt's standard options, which QApplication takes out of the command line before the program
// sees it, with whether each takes a value. Qt accepts them with one dash or two, and the style
// options also as -style=NAME.
struct TToolkitOption {
    std::string_view name;
    bool takesValue;
};
constexpr TToolkitOption kToolkitOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"title", true},
    {"visual", true},
    {"reverse", false},
    {"widgetcount", false},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
};

// Finds the table entry for an argument, or nullopt for a plain word or an option that is not in
// the table. The entry is returned by value, and its name stays valid because it views a string
// literal.
std::optional<TToolkitOption> ToolkitOption(std::string_view arg) {
    if (!arg.starts_with('-')) {
        return std::nullopt;
    }
    // "--platform" and "-platform" both become "platform". A bare "--" becomes empty, matches no
    // entry and ends up as an unknown option.
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    for (const TToolkitOption& option : kToolkitOptions) {
        if (arg == option.name) {
            return option;
        }
        // For "-style=fusion" the rest after "style" is "=fusion", a match. For
        // "-stylesheet=a.qss" the rest is "sheet=a.qss", so "style" is passed over and the later
        // "stylesheet" entry matches. Other names get no such form: "-platform=xcb" is an unknown
        // option.
        const bool styleWithValue = option.name.starts_with("style") &&
                                    arg.starts_with(option.name) &&
                                    arg.substr(option.name.size()).starts_with('=');
        if (styleWithValue) {
            // The value is already inside this argument; takesValue as true would make the caller
            // swallow the next one.
            return TToolkitOption{option.name, false};
        }
    }
    return std::nullopt;
}

// Starts from a fresh TCommandLine, so nothing gathered before the error reaches the caller.
TCommandLine Failed(std::string error) {
    TCommandLine line;
    line.Action = TCommandLine::TAction::Error;
    line.Error = std::move(error);
    return line;
}

}  // namespace

// The first argument is the first one after Qt's options, as the window sees the command line
// once Qt has taken its own.
TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments) {
    TCommandLine line;
    bool first = true;
    for (std::size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& arg = Arguments[i];
        if (const auto toolkit = ToolkitOption(arg)) {
            // `i` moves only when a value is expected, and then rests on that value, which the
            // loop's own step passes. The value is taken whatever it looks like: "-platform
            // --help" asks for a platform named "--help".
            if (toolkit->takesValue && ++i >= Arguments.size()) {
                return Failed("option '" + arg + "' needs a value");
            }
            if (toolkit->name == "platform") {
                line.PlatformChosen = true;
                line.Platform = Arguments[i];
            } else if (toolkit->name == "platformpluginpath") {
                line.PluginPath = Arguments[i];
            }
            continue;
        }
        // Set before the options are tested, so an option counts as the first argument too: with
        // "--fine tq" it is "--fine", while with "-style fusion tq" it is "tq". A flag is used
        // because the first argument may itself be empty.
        if (first) {
            line.FirstArgument = arg;
            first = false;
        }
        if (arg == "--help" || arg == "-h") {
            line.Action = TCommandLine::TAction::Help;
            return line;
        }
        if (arg == "--version") {
            line.Action = TCommandLine::TAction::Version;
            return line;
        }
        bool missing = false;
        // DeviceValue may advance `i` to the value; `arg` still refers to the option itself, which
        // the message below quotes.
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
        // A lone "-" passes as a plain word, since only a dash with something after it counts as
        // an option.
        if (arg.size() > 1 && arg[0] == '-') {
            return Failed("unknown option '" + arg + "'");
        }
        // Other words are allowed and mean nothing, except "tq" as the very first.
    }
    return line;
}

std::string UsageText() {
    return WindowUsageText() + "\n" + console::ConsoleUsageText();
}

// This list is written by hand, so an option added to ParseCommandLine has to be added here as
// well. ParseCommandLine has no branch for --measure, --calibrate, --serve or --list-devices and
// would call them unknown.
std::string WindowUsageText() {
    return "Usage: kolebnik [tq] [-D NAME | -D tone:FREQ] [--fine] [--screenshot DIR]\n"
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
           "  --serve [PORT]   measure without a window and answer SCPI commands over TCP\n"
           "                   (kolebnik --measure --help tells more)\n"
           "  --list-devices   list the devices to record from and the mixers, and exit\n"
           "  --screenshot DIR once the meter has shown a few results, save the window and the\n"
           "                   About window as PNG files in DIR and exit; also the full\n"
           "                   window's trend view, and with -D tone:FREQ the compact window\n"
           "                   with its readout stale and with no input\n"
           "  -h, --help       show this text and exit\n"
           "  --version        show the version and exit\n"
           "Qt's standard options work too, for example -style NAME, -platform NAME (such as\n"
           "offscreen, for a run without a desktop) and -display DISPLAY.\n";
}

// NameTheApplication sets the same number for Qt, so the two have to change together.
std::string VersionText() {
    return "kolebnik 1.01\n";
}

}  // namespace kolebnik::app
