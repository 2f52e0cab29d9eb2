/*
 * Turns the command line into a TParsedOptions that holds either usable options or an error text.
 * The first argument fixes the command, because the loop over the remaining ones judges each
 * option by whether that command accepts it. Bare flags are handled in the loop itself; options
 * with a value go through a table that pairs each name with a storing function and a mask of
 * commands. Checks on combinations wait until the loop has ended, so the order in which options
 * are given does not matter to them. Parsing stops at the first error.
 */
#include "console/ConsoleOptions.h"

#include "measure/ClockCorrection.h"
#include "measure/ResultWriter.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace kolebnik::console {
namespace {

constexpr std::string_view kTonePrefix = "tone:";
// Above half the recorder's 48000 samples a second a tone would fold back.
constexpr double kHighestTone = 24000.0;

// Reads a number only if it spans the whole text: "12" gives 12, while "12x", " 12" and an empty
// text give nullopt. A value outside Number's range is refused too, so 65536 fails for
// std::uint16_t. "Whole" is about the text, not the value: with double, "2.5" is accepted.
template <typename Number>
std::optional<Number> WholeNumber(const std::string& Text) {
    Number value{};
    const char* end = Text.data() + Text.size();
    const auto [stop, error] = std::from_chars(Text.data(), end, value);
    if (error != std::errc() || stop != end || Text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Accepts values strictly between 0 and Below; both ends are refused.
std::optional<double> PositiveReal(const std::string& Text, double Below) {
    const auto value = WholeNumber<double>(Text);
    // std::from_chars also reads "inf" and "nan" as doubles. The finite check is what stops them:
    // NaN would pass both comparisons, and infinity would pass when Below is infinite.
    if (!value || !std::isfinite(*value) || *value <= 0 || *value >= Below) {
        return std::nullopt;
    }
    return value;
}

// One argument of the command line, with its value when the option takes one.
class TArguments {
  public:
    // Keeps a reference to the vector, not a copy, so the vector must outlive this object and stay
    // unchanged while references from Take or Peek are in use.
    explicit TArguments(const std::vector<std::string>& Arguments) : FArguments(Arguments) {}

    bool AtEnd() const { return FNext >= FArguments.size(); }
    // Neither Take nor Peek checks the range; callers ask AtEnd first.
    const std::string& Take() { return FArguments[FNext++]; }
    const std::string& Peek() const { return FArguments[FNext]; }

    // For `Arg` being the option `Long` (or its one-letter `Short`): its value, from
    // "--long=VALUE", "-sVALUE" or the next argument. nullopt when Arg is another option;
    // Missing tells that the value is absent.
    std::optional<std::string> ValueOf(const std::string& Arg, std::string_view Long,
                                       std::string_view Short, bool& Missing) {
        Missing = false;
        // The exact name consumes the next argument whatever it looks like, which lets
        // "--clock-ppm -20" pass a negative number. At the end of the line an empty string is
        // returned with Missing set, since nullopt would mean that Arg is another option.
        if (Arg == Long || (!Short.empty() && Arg == Short)) {
            Missing = AtEnd();
            return Missing ? std::string() : Take();
        }
        // The '=' must follow the name directly: "--count=5" gives "5", but "--counter=5" does not
        // match --count. "--count=" gives an empty value with Missing still false, so callers test
        // for both.
        if (Arg.size() > Long.size() && Arg.starts_with(Long) && Arg[Long.size()] == '=') {
            return Arg.substr(Long.size() + 1);
        }
        // The attached short form: "-Dtone:1000" gives "tone:1000".
        if (!Short.empty() && Arg.size() > Short.size() && Arg.starts_with(Short)) {
            return Arg.substr(Short.size());
        }
        return std::nullopt;
    }

  private:
    const std::vector<std::string>& FArguments;
    std::size_t FNext = 0;
};

using TCommand = TConsoleOptions::TCommand;

// The commands an option belongs to, one bit each.
constexpr unsigned Bit(TCommand Command) {
    // Shifts by the enumerator's value, so each command needs a distinct value smaller than the
    // number of bits in unsigned.
    return 1u << static_cast<unsigned>(Command);
}
constexpr unsigned kMeasure = Bit(TCommand::Measure);
constexpr unsigned kServe = Bit(TCommand::Serve);
constexpr unsigned kMeasuring = kMeasure | Bit(TCommand::Calibrate);
// Help has no bit here. It becomes the command only when the parser returns at once, so no option
// is ever checked against it.
constexpr unsigned kEvery = kMeasuring | kServe | Bit(TCommand::ListDevices);

// "--measure", "--measure and --serve": the commands of Commands that an option is named for.
std::string CommandNames(unsigned Commands) {
    // The order of this array is the order of the names in the message. --list-devices is not
    // among them and would add nothing to the text.
    constexpr std::pair<TCommand, std::string_view> kNames[] = {
        {TCommand::Measure, "--measure"},
        {TCommand::Calibrate, "--calibrate"},
        {TCommand::Serve, "--serve"},
    };
    std::string names;
    for (const auto& [command, name] : kNames) {
        if (Commands & Bit(command)) {
            names += (names.empty() ? "" : " and ") + std::string(name);
        }
    }
    return names;
}

// One row of the option table. Short is empty for an option without a one-letter form, and
// Commands is a mask made with Bit.
struct TValueOption {
    std::string_view Long;
    std::string_view Short;
    // Stores the value; false with the reason in Error.
    bool (*Store)(const std::string& Value, TConsoleOptions& Options, std::string& Error);
    unsigned Commands;
};

bool StoreDevice(const std::string& Value, TConsoleOptions& Options, std::string& Error) {
    return ParseDeviceName(Value, Options.Source, Error);
}

bool StoreInput(const std::string& Value, TConsoleOptions& Options, std::string&) {
    Options.InputFile = Value;
    return true;
}

// A frequency in the band the meter measures; empty, with Error naming What and showing an
// Example of a good one, when Value is none.
std::optional<double> AudioFrequency(const std::string& Value, const char* What,
                                     const char* Example, std::string& Error) {
    // The upper limit is excluded: 23999.5 passes and 24000 does not. The message spells the limit
    // out as text, so it has to change together with kHighestTone.
    const auto hz = PositiveReal(Value, kHighestTone);
    if (!hz) {
        Error = std::string("invalid ") + What + " '" + Value +
                "': give hertz above 0 and below 24000, as in " + Example;
    }
    return hz;
}

bool StoreDecimals(const std::string& Value, TConsoleOptions& Options, std::string& Error) {
    const auto decimals = WholeNumber<int>(Value);
    if (!decimals || *decimals < 0 || *decimals > 2) {
        Error = "invalid number of decimals '" + Value + "': give 0, 1 or 2";
        return false;
    }
    Options.Decimals = *decimals;
    return true;
}

bool StoreCount(const std::string& Value, TConsoleOptions& Options, std::string& Error) {
    const auto count = WholeNumber<std::int64_t>(Value);
    if (!count || *count < 1) {
        Error = "invalid count '" + Value + "': give a whole number of results, 1 or more";
        return false;
    }
    Options.Count = *count;
    return true;
}

bool StoreSeconds(const std::string& Value, TConsoleOptions& Options, std::string& Error) {
    // An infinite bound leaves only "finite and above 0" to check. Fractions such as 2.5 are
    // accepted here; a calibration narrows this down later in CheckedCalibration.
    Options.Seconds = PositiveReal(Value, std::numeric_limits<double>::infinity());
    if (!Options.Seconds) {
        Error = "invalid number of seconds '" + Value + "': give a time above 0";
        return false;
    }
    return true;
}

// A sign in front is welcome: "+37.5" reads as a user would write a fast clock.
bool StoreClockPpm(const std::string& Value, TConsoleOptions& Options, std::string& Error) {
    // std::from_chars takes a leading minus but no plus, so the plus is cut off first: "+37.5" is
    // read as "37.5". A lone "+" becomes empty and is refused.
    const auto ppm = WholeNumber<double>(Value.starts_with('+') ? Value.substr(1) : Value);
    // Written as a negated "<=" so that NaN is refused: every ordered comparison with NaN is
    // false, and "> maximum" would let it through. The message repeats the limits as text, apart
    // from the constant.
    if (!ppm || !(std::abs(*ppm) <= measure::MaximumClockErrorPpm)) {
        Error = "invalid clock correction '" + Value + "': give ppm from -1000 to 1000";
        return false;
    }
    Options.ClockPpm = *ppm;
    return true;
}

// Any numeric address: the check that it is one is the listening itself.
bool StoreListen(const std::string& Value, TConsoleOptions& Options, std::string&) {
    Options.ListenAddress = Value;
    return true;
}

bool StoreRightReference(const std::string& Value, TConsoleOptions& Options, std::string& Error) {
    // A bad value leaves the option empty and the reason in Error, which AudioFrequency has
    // written.
    Options.RightReferenceHz =
        AudioFrequency(Value, "reference frequency", "--reference 10000", Error);
    return Options.RightReferenceHz.has_value();
}

bool StoreChannel(const std::string& Value, TConsoleOptions& Options, std::string& Error) {
    if (Value != "left" && Value != "right") {
        Error = "invalid channel '" + Value + "': give left or right";
        return false;
    }
    Options.RightChannel = Value == "right";
    return true;
}

// TakeValueOption takes the first row that matches. A new option needs its row here and its lines
// in ConsoleUsageText, which is not generated from this table.
constexpr TValueOption kValueOptions[] = {
    {"--device", "-D", &StoreDevice, kEvery},
    {"--input", "", &StoreInput, kMeasuring},
    {"--decimals", "", &StoreDecimals, kMeasure},
    {"--count", "", &StoreCount, kMeasure},
    {"--seconds", "", &StoreSeconds, kMeasuring},
    {"--clock-ppm", "", &StoreClockPpm, kMeasure | kServe},
    {"--listen", "", &StoreListen, kServe},
    {"--reference", "", &StoreRightReference, kMeasuring | kServe},
    {"--channel", "", &StoreChannel, kMeasure},
};

TParsedOptions Failed(std::string Error) {
    TParsedOptions parsed;
    parsed.Error = std::move(Error);
    return parsed;
}

// Stores the value of the --calibrate command itself, the tone expected at the measured input. It
// is separate from --reference, which fills RightReferenceHz.
bool StoreReference(const std::string& Value, TConsoleOptions& Options, std::string& Error) {
    const auto hz = AudioFrequency(Value, "reference frequency", "--calibrate 1000", Error);
    Options.ReferenceHz = hz.value_or(0.0);
    return hz.has_value();
}

// A calibration takes one fine reading per second of the reference: whole seconds, at least
// two so that their scatter says something.
TParsedOptions CheckedCalibration(TParsedOptions Parsed) {
    // Refers into Parsed, so writing Seconds below changes the object that is returned.
    TConsoleOptions& options = Parsed.Options;
    if (options.RightReferenceHz) {
        return Failed(
            "a reference on the right channel makes a calibration unnecessary: measure through "
            "it with --measure --fine --reference HZ");
    }
    const double seconds = options.Seconds.value_or(TConsoleOptions::DefaultCalibrationSeconds);
    // The comparison with floor refuses fractions: 2.5 differs from its floor 2, while 30 passes.
    // The upper bound also keeps the value well inside int, to which Calibrate casts it.
    if (seconds != std::floor(seconds) || seconds < 2 || seconds > 86400) {
        return Failed("invalid calibration time '" + FullPrecisionText(seconds) +
                      "': give whole seconds from 2 to 86400");
    }
    // Written back even when --seconds was absent, because Calibrate dereferences Seconds without
    // testing it.
    options.Seconds = seconds;
    return Parsed;
}

// Handles Arg when it is one of the value options and returns that option; nullptr when it
// is none of them. Error is set when it is one but its value is missing or bad.
const TValueOption* TakeValueOption(const std::string& Arg, TArguments& Arguments,
                                    TConsoleOptions& Options, std::string& Error) {
    for (const TValueOption& option : kValueOptions) {
        bool missing = false;
        // An argument that matches may already have consumed the next one as its value. That does
        // no harm in the error cases below, since the caller gives up as soon as Error is set.
        const auto value = Arguments.ValueOf(Arg, option.Long, option.Short, missing);
        if (!value) {
            continue;
        }
        // Checked before the value, so an option given to the wrong command is reported as such
        // even when its value is missing or bad.
        if ((option.Commands & Bit(Options.Command)) == 0) {
            // --calibrate is masked out of the names: --input after --serve is told that it
            // "belongs to --measure".
            Error = "option '" + std::string(option.Long) + "' belongs to " +
                    CommandNames(option.Commands & ~Bit(TCommand::Calibrate));
        } else if (missing || value->empty()) {
            Error = "option '" + Arg + "' needs a value";
        } else {
            // The returned bool is not used; the caller recognises a failure by a non-empty Error.
            // A storing function that fails must therefore set it.
            option.Store(*value, Options, Error);
        }
        // Points into a table with static lifetime, so the caller can keep it and compare its
        // Store.
        return &option;
    }
    return nullptr;
}

}  // namespace

// Splits a name into a test tone or a device. "tone:1000" sets ToneHz to 1000 and leaves Device as
// it was; other names go into Device unchecked, even an empty one, which the command line refuses
// earlier in TakeValueOption.
bool ParseDeviceName(const std::string& Name, TDeviceChoice& Choice, std::string& Error) {
    if (!Name.starts_with(kTonePrefix)) {
        Choice.Device = Name;
        // Clears the tone of an earlier -D, so in "-D tone:1000 -D hw:0" the later device wins.
        Choice.ToneHz.reset();
        return true;
    }
    const std::string frequency = Name.substr(kTonePrefix.size());
    // "tone:" with nothing after it arrives here as an empty text and is refused like any other
    // bad frequency.
    Choice.ToneHz = AudioFrequency(frequency, "test tone frequency", "-D tone:1000", Error);
    return Choice.ToneHz.has_value();
}

// Works in three stages: the command with its own argument, then the options in a loop, then the
// rules on combinations. An empty list ends in the error that names the expected commands.
// --measure is accepted without storing a command, so the default of TConsoleOptions::Command has
// to be Measure.
TParsedOptions ParseConsoleOptions(const std::vector<std::string>& Arguments) {
    TParsedOptions parsed;
    TConsoleOptions& options = parsed.Options;
    TArguments arguments(Arguments);
    const std::string command = arguments.AtEnd() ? std::string() : arguments.Take();
    bool missing = false;
    if (command == "--list-devices") {
        options.Command = TConsoleOptions::TCommand::ListDevices;
    } else if (const auto reference = arguments.ValueOf(command, "--calibrate", "", missing)) {
        options.Command = TConsoleOptions::TCommand::Calibrate;
        // ValueOf serves both spellings, "--calibrate 1000" and "--calibrate=1000"; a bare name
        // sets missing, and "--calibrate=" gives an empty value.
        if (missing || reference->empty()) {
            return Failed("--calibrate needs the reference frequency, as in --calibrate 1000");
        }
        if (std::string error; !StoreReference(*reference, options, error)) {
            return Failed(error);
        }
    } else if (command == "--serve") {
        options.Command = TConsoleOptions::TCommand::Serve;
        // The port is optional, so the next argument is taken for it only when it does not start
        // with '-'. In "--serve --fine" the port keeps its default and --fine is left for the
        // loop. AtEnd has to come first because Peek does not check.
        if (!arguments.AtEnd() && !arguments.Peek().starts_with('-')) {
            const std::string& port = arguments.Take();
            // The 16-bit type does the range check: 65535 is read, while 65536 and "80a" give
            // nullopt. 0 is valid and asks for a free port.
            const auto number = WholeNumber<std::uint16_t>(port);
            if (!number) {
                return Failed("invalid port '" + port +
                              "': give 1 to 65535, or 0 for any free port");
            }
            options.Port = *number;
        }
    } else if (command != "--measure") {
        return Failed("expected --measure, --calibrate, --serve or --list-devices first");
    }
    // These two record that an option was given, which the stored values cannot tell once compared
    // with their defaults. The checks after the loop need the difference.
    bool deviceGiven = false;
    bool decimalsGiven = false;
    while (!arguments.AtEnd()) {
        const std::string& arg = arguments.Take();
        // Help ends parsing at once: what follows is not read and the combination rules are
        // skipped. An error in an earlier argument has already been returned by then.
        if (arg == "--help" || arg == "-h") {
            options.Command = TConsoleOptions::TCommand::Help;
            return parsed;
        }
        // A flag that the command does not accept falls through to the end of the loop, so
        // "--serve --csv" is reported as an unknown option.
        if (arg == "--csv" && options.Command == TConsoleOptions::TCommand::Measure) {
            options.Csv = true;
            continue;
        }
        // The mask admits two commands. --calibrate is not one of them, as Calibrate switches Fine
        // on in its own copy of the options.
        if (arg == "--fine" && (Bit(options.Command) & (kMeasure | kServe))) {
            options.Fine = true;
            continue;
        }
        if (arg == "--status" && options.Command == TConsoleOptions::TCommand::Measure) {
            options.Status = true;
            continue;
        }
        if (arg == "--stats" && options.Command == TConsoleOptions::TCommand::Measure) {
            options.Stats = true;
            continue;
        }
        // Declared anew for each argument, so a non-empty text belongs to the option just handled.
        std::string error;
        if (const TValueOption* option = TakeValueOption(arg, arguments, options, error)) {
            if (!error.empty()) {
                return Failed(error);
            }
            // The storing function identifies the table row, so "--device", "--device=" and "-D"
            // all count as the same option.
            deviceGiven = deviceGiven || option->Store == &StoreDevice;
            decimalsGiven = decimalsGiven || option->Store == &StoreDecimals;
            continue;
        }
        return Failed(arg.starts_with("-") ? "unknown option '" + arg + "'"
                                           : "unexpected argument '" + arg + "'");
    }
    if (deviceGiven && !options.InputFile.empty()) {
        return Failed("--input measures a file: it takes no --device");
    }
    if (decimalsGiven && options.Fine) {
        return Failed("--fine shows the digits its uncertainty supports: it takes no --decimals");
    }
    // Leaves before the rules on fine readings: Fine is not set at this point for a calibration,
    // and CheckedCalibration has its own answer to --reference.
    if (options.Command == TConsoleOptions::TCommand::Calibrate) {
        return CheckedCalibration(std::move(parsed));
    }
    // Applies to --measure alone. --serve may be given --clock-ppm or --reference without --fine,
    // which there only chooses the mode it starts in.
    if ((options.Stats || options.ClockPpm || options.RightReferenceHz || options.RightChannel) &&
        !options.Fine && options.Command == TConsoleOptions::TCommand::Measure) {
        return Failed(
            "--stats, --clock-ppm, --reference and --channel are for fine readings: add --fine");
    }
    if (options.Status && options.Fine) {
        return Failed("--fine readings carry their status: --status is for the counter's results");
    }
    // The right channel cannot be both the measured signal and the reference. "--channel left"
    // states the default, leaves RightChannel false and so passes with --reference.
    if (options.RightChannel && options.RightReferenceHz) {
        return Failed(
            "with --reference the right channel carries the reference: it takes no "
            "--channel right");
    }
    return parsed;
}

// One fixed text. Defaults and limits such as 30 seconds, port 5025 or 0 to 2 decimals are typed
// in by hand and must follow any change to the parser or to the defaults in TConsoleOptions.
std::string ConsoleUsageText() {
    return "Usage: kolebnik --measure [-D NAME | -D tone:FREQ | --input FILE] [--decimals 0|1|2]\n"
           "                          [--count N] [--seconds S] [--csv] [--status]\n"
           "                          [--fine [--stats] [--clock-ppm PPM | --reference HZ]\n"
           "                                  [--channel left|right]]\n"
           "       kolebnik --calibrate REF_HZ [-D NAME | --input FILE] [--seconds S]\n"
           "       kolebnik --serve [PORT] [-D NAME | -D tone:FREQ] [--fine]\n"
           "                        [--clock-ppm PPM | --reference HZ] [--listen ADDR]\n"
           "       kolebnik --list-devices [-D tone:FREQ]\n"
           "Measures the frequency at the sound card's input without a window, one line per\n"
           "result (about one a second): the local time and the reading.\n"
           "\n"
           "  -D, --device NAME  record from the ALSA device NAME, as in `arecord -D NAME`\n"
           "                     (default: ALSA's \"default\", usually the sound server)\n"
           "  -D tone:FREQ       measure a built-in test tone of FREQ Hz\n"
           "  --input FILE       measure an audio file (WAV, FLAC, Ogg, ...) as fast as it\n"
           "                     reads: its left channel at its own rate; each line starts with\n"
           "                     the position in the file, in seconds\n"
           "  --decimals N       digits after the point, 0, 1 or 2 (default 2)\n"
           "  --count N          stop after N results\n"
           "  --seconds S        stop after S seconds (with --input: the file's first S seconds)\n"
           "  --csv              a header line \"time,frequency_hz\", then one row per result\n"
           "                     with the frequency in full precision\n"
           "  --status           each result of the counter with the fine estimator's status\n"
           "                     of the second it counted: ok, no-signal (also a result the\n"
           "                     counter forced: no crossing), several-tones, unsteady,\n"
           "                     clipped, miscounted (the count is not the tone's); a column\n"
           "                     \"status\" with --csv, else a word after the reading\n"
           "  --fine             the fine estimator instead of the counter: one reading per\n"
           "                     second of sound, each over the last second, with its 95 %\n"
           "                     uncertainty and a status (ok, no signal, several tones,\n"
           "                     unsteady, clipped); only the digits the uncertainty supports;\n"
           "                     with --csv the columns\n"
           "                     \"time,frequency_hz,uncertainty_hz,snr_db,status\"; with\n"
           "                     --serve: start in fine mode\n"
           "  --stats            with --fine: at the end (also on Ctrl+C) the count, mean,\n"
           "                     standard deviation, minimum, maximum and Allan deviation of\n"
           "                     the readings (on standard error with --csv)\n"
           "  --clock-ppm PPM    with --fine or --serve: take a sound-card clock error of PPM ppm\n"
           "                     out of the fine readings (each is multiplied by\n"
           "                     1 + PPM/1000000) in place of the device's saved calibration;\n"
           "                     0 turns a saved one off\n"
           "  --reference HZ     with --fine or --serve: the right channel carries a reference\n"
           "                     tone of HZ hertz from a better clock than the card's; each\n"
           "                     reading of the left channel is taken through it (times HZ over\n"
           "                     the reference's reading in the same samples), so that the\n"
           "                     card's clock error and its drift drop out; no calibration is\n"
           "                     applied. With --csv\n"
           "                     two more columns \"reference_ppm,reference_status\"; a window\n"
           "                     whose reference is missing, unsteady or more than 1000 ppm off\n"
           "                     has no reading and the status no-reference\n"
           "  --channel CH       with --fine: the fine readings of the left (default) or right\n"
           "                     channel; the counter always counts the left one\n"
           "  --calibrate REF_HZ measure a reference tone of REF_HZ hertz for S seconds\n"
           "                     (--seconds, default 30) and print the card's clock correction;\n"
           "                     measured from a device it is saved for that device and applied\n"
           "                     to its later fine readings. The reference must not come from\n"
           "                     this card's own output, which shares its clock\n"
           "  --serve [PORT]     measure without end and answer SCPI commands over TCP on PORT\n"
           "                     (default 5025; 0: a free port, named on standard error), one\n"
           "                     command line ending in LF each; the commands are listed in\n"
           "                     kolebnik(1). Only this machine can connect\n"
           "  --listen ADDR      with --serve: listen on the numeric address ADDR instead of\n"
           "                     127.0.0.1 (0.0.0.0: every network); whoever reaches it controls\n"
           "                     the meter, with no password\n"
           "  --list-devices     list the devices to record from as `arecord -L` names them,\n"
           "                     each usable as -D NAME, with their descriptions; then the\n"
           "                     mixers. With -D tone:FREQ: the built-in test tone in place\n"
           "                     of ALSA's devices\n"
           "  -h, --help         show this text and exit\n"
           "\n"
           "Ctrl+C ends a measurement after the current line; SIGTERM ends --serve too.\n";
}

}  // namespace kolebnik::console
