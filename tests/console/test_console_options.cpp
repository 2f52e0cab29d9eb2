/*
 * Checks the console's command line in three stages: whether an argument list selects the console,
 * what options a well-formed line yields, and what a whole run prints and returns for a bad line
 * or for --help. Apart from the test that walks through single parses, the tests loop over tables,
 * so a new case is usually one more row. The selection test passes a C-style argv that begins with
 * the program name; the lists for ParseConsoleOptions and RunConsoleWith begin with the command
 * itself. Tests of accepted lines call the parser directly, while refused lines go through
 * RunConsoleWith, because the exit status and both output streams are part of what is promised.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "console/ConsoleOptions.h"
#include "tests/console/ConsoleTestSupport.h"

namespace kolebnik::console {
namespace {

using testing::RunConsoleWith;

// Selection depends on the word right after the program name: a command in second place, as in "tq
// --measure", does not count. Besides the two commands in the test's name, --calibrate and --serve
// select the console too.
TEST(ConsoleCommand, OnlyAFirstArgumentOfMeasureOrListDevicesSelectsTheConsole) {
    struct Case {
        // Includes the program name as element 0, so the deciding word is element 1, and the row
        // with one element has none.
        std::vector<std::string> arguments;
        bool console;
    };
    // "--measurement" must fail although it starts with "--measure", so a bare prefix comparison
    // is not enough. "--calibrate=1000" must pass all the same, with its value joined to the
    // command.
    const Case cases[] = {
        {{"kolebnik", "--measure"}, true},
        {{"kolebnik", "--list-devices", "-D", "hw:1"}, true},
        {{"kolebnik"}, false},
        {{"kolebnik", "tq"}, false},
        {{"kolebnik", "tq", "--measure"}, false},  // the window, with a word it ignores
        {{"kolebnik", "--measurement"}, false},
        {{"kolebnik", "--calibrate", "1000"}, true},
        {{"kolebnik", "--calibrate=1000"}, true},
        {{"kolebnik", "--serve"}, true},
        {{"kolebnik", "tq", "--serve"}, false},
    };
    for (const Case& c : cases) {
        // The table is const and argv needs writable char pointers, so each row is copied first.
        // The copy has to outlive argv, which only points into its strings.
        std::vector<std::string> arguments = c.arguments;
        std::vector<char*> argv;
        // Taken by reference: a copy made per iteration would be destroyed at the end of it and
        // leave its pointer in argv dangling.
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        // Unlike the argv that main receives, this one has no null pointer after its last entry,
        // so the end can be told from the count alone.
        EXPECT_EQ(IsConsoleCommand(static_cast<int>(argv.size()), argv.data()), c.console)
            << ::testing::PrintToString(c.arguments);
    }
}

// Walks through one parse after another, as the expected fields differ each time. Most parses
// first assert an empty Error, which stops the test there instead of reporting wrong fields that
// merely follow from a refused line.
TEST(ConsoleOptions, AcceptsEveryFormOfTheOptions) {
    // Mixes three ways to give a value: joined by "=", as the next word, and attached to the short
    // -D. The device name contains "=" itself and must come through uncut.
    const auto parsed = ParseConsoleOptions({"--measure", "--decimals=0", "--count", "5",
                                             "--seconds", "2.5", "--csv", "-Dhw:CARD=PCH,DEV=0"});
    ASSERT_EQ(parsed.Error, "");
    const TConsoleOptions& options = parsed.Options;
    EXPECT_EQ(options.Command, TConsoleOptions::TCommand::Measure);
    EXPECT_EQ(options.Decimals, 0);
    EXPECT_EQ(options.Count, 5);
    // Comparing doubles for equality works here because 2.5 has an exact binary form, as do 440.5,
    // 37.5 and 512.5 further down.
    EXPECT_EQ(options.Seconds, 2.5);
    EXPECT_TRUE(options.Csv);
    EXPECT_EQ(options.Source.Device, "hw:CARD=PCH,DEV=0");
    EXPECT_FALSE(options.Source.ToneHz);

    // The "tone:" prefix turns the rest of the device word into a frequency, whereas the hw:
    // device above leaves ToneHz unset.
    const auto tone = ParseConsoleOptions({"--measure", "--device", "tone:440.5"});
    ASSERT_EQ(tone.Error, "");
    EXPECT_EQ(tone.Options.Source.ToneHz, 440.5);
    EXPECT_EQ(tone.Options.Decimals, 2) << "the default";
    EXPECT_FALSE(tone.Options.Count);
    EXPECT_FALSE(tone.Options.Csv);

    // The space belongs to the file name: a list element is one argument, however many words it
    // holds.
    const auto file = ParseConsoleOptions({"--measure", "--input=take 1.flac"});
    ASSERT_EQ(file.Error, "");
    EXPECT_EQ(file.Options.InputFile, "take 1.flac");
    EXPECT_FALSE(file.Options.Fine) << "the default";

    const auto fine = ParseConsoleOptions({"--measure", "--fine", "--csv", "-D", "tone:997.3"});
    ASSERT_EQ(fine.Error, "");
    EXPECT_TRUE(fine.Options.Fine);
    EXPECT_TRUE(fine.Options.Csv);

    EXPECT_FALSE(fine.Options.Stats) << "the default";
    EXPECT_FALSE(fine.Options.ClockPpm) << "the default";
    // A single leading plus is valid in a correction, though std::from_chars would not accept it
    // by itself; "++3" is among the refused lines below.
    const auto instrument =
        ParseConsoleOptions({"--measure", "--fine", "--stats", "--clock-ppm", "+37.5"});
    ASSERT_EQ(instrument.Error, "");
    EXPECT_TRUE(instrument.Options.Stats);
    EXPECT_EQ(instrument.Options.ClockPpm, 37.5);
    EXPECT_EQ(ParseConsoleOptions({"--measure", "--fine", "--clock-ppm=-2"}).Options.ClockPpm,
              -2.0);

    EXPECT_FALSE(instrument.Options.RightReferenceHz) << "the default";
    EXPECT_FALSE(instrument.Options.RightChannel) << "the default";
    // A reference goes together with --channel=left and with a clock correction; only the right
    // channel conflicts with it. As left is also the default, the check on RightChannel shows that
    // the option is accepted, not that it changes anything.
    const auto referenced = ParseConsoleOptions(
        {"--measure", "--fine", "--reference", "10000", "--channel=left", "--clock-ppm", "3"});
    ASSERT_EQ(referenced.Error, "");
    EXPECT_EQ(referenced.Options.RightReferenceHz, 10000.0);
    EXPECT_FALSE(referenced.Options.RightChannel);
    EXPECT_TRUE(
        ParseConsoleOptions({"--measure", "--fine", "--channel", "right"}).Options.RightChannel);

    // --calibrate takes its frequency as the next word or after "=", and fills in 30 seconds when
    // no time is given. The second parse gives 10, to show that a given time replaces the default.
    const auto calibrate = ParseConsoleOptions({"--calibrate", "1000", "-D", "hw:1"});
    ASSERT_EQ(calibrate.Error, "");
    EXPECT_EQ(calibrate.Options.Command, TConsoleOptions::TCommand::Calibrate);
    EXPECT_EQ(calibrate.Options.ReferenceHz, 1000.0);
    EXPECT_EQ(calibrate.Options.Seconds, 30.0) << "the default";
    EXPECT_EQ(calibrate.Options.Source.Device, "hw:1");
    const auto calibrateFile =
        ParseConsoleOptions({"--calibrate=512.5", "--input", "ref.flac", "--seconds", "10"});
    ASSERT_EQ(calibrateFile.Error, "");
    EXPECT_EQ(calibrateFile.Options.ReferenceHz, 512.5);
    EXPECT_EQ(calibrateFile.Options.Seconds, 10.0);
    EXPECT_EQ(calibrateFile.Options.InputFile, "ref.flac");

    const auto list = ParseConsoleOptions({"--list-devices", "--device=pulse"});
    ASSERT_EQ(list.Error, "");
    EXPECT_EQ(list.Options.Command, TConsoleOptions::TCommand::ListDevices);
    EXPECT_EQ(list.Options.Source.Device, "pulse");
}

// The port is the word after --serve, when it is no option; the clock correction needs no
// --fine there, since the mode can change while the meter serves.
TEST(ConsoleOptions, ServeTakesAPortAnAddressAndTheMeasuringOptions) {
    // Each row states the full expected outcome, defaults included. An empty optional means the
    // option was not given, which differs from a value of 0.
    struct Case {
        std::vector<std::string> arguments;
        std::uint16_t port;
        std::string address;
        bool fine;
        std::optional<double> ppm;
        std::string device;
        std::optional<double> reference;
    };
    // The first row holds the defaults. Ports 0 and 65535 are the two ends of the accepted range.
    // In "--serve --listen" the next word is an option, so the port stays 5025, yet the "-3" after
    // --clock-ppm is a value despite its dash.
    const Case cases[] = {
        {{"--serve"}, 5025, "127.0.0.1", false, {}, "", {}},
        {{"--serve", "6000", "-D", "hw:1"}, 6000, "127.0.0.1", false, {}, "hw:1", {}},
        {{"--serve", "0", "--fine"}, 0, "127.0.0.1", true, {}, "", {}},
        {{"--serve", "--listen", "0.0.0.0", "--clock-ppm", "-3"},
         5025,
         "0.0.0.0",
         false,
         -3.0,
         "",
         {}},
        {{"--serve", "65535", "--listen=::1"}, 65535, "::1", false, {}, "", {}},
        {{"--serve", "--reference", "10000"}, 5025, "127.0.0.1", false, {}, "", 10000.0},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseConsoleOptions(c.arguments);
        ASSERT_EQ(parsed.Error, "") << ::testing::PrintToString(c.arguments);
        const TConsoleOptions& options = parsed.Options;
        EXPECT_EQ(options.Command, TConsoleOptions::TCommand::Serve);
        EXPECT_EQ(options.Port, c.port);
        EXPECT_EQ(options.ListenAddress, c.address);
        EXPECT_EQ(options.Fine, c.fine);
        EXPECT_EQ(options.ClockPpm, c.ppm);
        EXPECT_EQ(options.Source.Device, c.device);
        EXPECT_EQ(options.RightReferenceHz, c.reference);
    }
}

// A bad line is a usage error: exit 2, the reason and the hint on standard error, nothing on
// standard output, and no device touched.
TEST(ConsoleOptions, BadLinesAreUsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        // The beginning of the message after the program name; it may stop early, as several rows
        // do to avoid repeating a long text.
        std::string reason;
    };
    // Several rows are the near misses of accepted lines: port 65536 against 65535, or 2.5
    // seconds, fine for --measure but not for --calibrate. "--decimals=2 --fine" is refused
    // although 2 is the default, so the parser has to know that an option was given, not just its
    // value, and the order of the two makes no difference. An option foreign to a command is
    // either "unknown" or "belongs to" another, and the rows fix which.
    const Case cases[] = {
        {{"--measure", "--decimals", "3"}, "invalid number of decimals '3'"},
        {{"--measure", "--decimals", "1.5"}, "invalid number of decimals '1.5'"},
        {{"--measure", "--decimals"}, "option '--decimals' needs a value"},
        {{"--measure", "--count", "0"}, "invalid count '0'"},
        {{"--measure", "--count", "12x"}, "invalid count '12x'"},
        {{"--measure", "--seconds", "-1"}, "invalid number of seconds '-1'"},
        {{"--measure", "--seconds", "inf"}, "invalid number of seconds 'inf'"},
        {{"--measure", "--seconds="}, "option '--seconds=' needs a value"},
        {{"--measure", "-D"}, "option '-D' needs a value"},
        {{"--measure", "-D", "tone:abc"}, "invalid test tone frequency 'abc'"},
        {{"--measure", "-D", "tone:24000"}, "invalid test tone frequency '24000'"},
        {{"--measure", "--input"}, "option '--input' needs a value"},
        {{"--measure", "--input", "a.wav", "-D", "hw:0"}, "--input measures a file"},
        {{"--measure", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--measure", "tq"}, "unexpected argument 'tq'"},
        {{"--list-devices", "--csv"}, "unknown option '--csv'"},
        {{"--list-devices", "--count", "3"}, "option '--count' belongs to --measure"},
        {{"--measure", "--fine", "--decimals", "1"}, "--fine shows the digits its uncertainty"},
        {{"--measure", "--decimals=2", "--fine"}, "--fine shows the digits"},
        {{"--list-devices", "--fine"}, "unknown option '--fine'"},
        {{"--measure", "--stats"},
         "--stats, --clock-ppm, --reference and --channel are for fine "
         "readings: add --fine"},
        {{"--measure", "--clock-ppm", "5"}, "--stats, --clock-ppm, --reference and --channel"},
        {{"--measure", "--reference", "10000"}, "--stats, --clock-ppm, --reference and --channel"},
        {{"--measure", "--channel", "right"}, "--stats, --clock-ppm, --reference and --channel"},
        {{"--measure", "--fine", "--reference", "10k"}, "invalid reference frequency '10k'"},
        {{"--measure", "--fine", "--reference", "30000"}, "invalid reference frequency '30000'"},
        {{"--measure", "--fine", "--channel", "middle"}, "invalid channel 'middle'"},
        {{"--measure", "--fine", "--channel", "right", "--reference", "1000"},
         "with --reference the right channel carries the reference"},
        {{"--calibrate", "1000", "--reference", "10000"},
         "a reference on the right channel makes a calibration unnecessary"},
        {{"--measure", "--fine", "--clock-ppm", "1000.5"}, "invalid clock correction '1000.5'"},
        {{"--measure", "--fine", "--clock-ppm", "fast"}, "invalid clock correction 'fast'"},
        {{"--measure", "--fine", "--clock-ppm", "++3"}, "invalid clock correction '++3'"},
        {{"--measure", "--fine", "--clock-ppm"}, "option '--clock-ppm' needs a value"},
        {{"--list-devices", "--stats"}, "unknown option '--stats'"},
        {{"--measure", "--fine", "--status"}, "--fine readings carry their status"},
        {{"--serve", "--status"}, "unknown option '--status'"},
        {{"--calibrate"}, "--calibrate needs the reference frequency"},
        {{"--calibrate", "1k"}, "invalid reference frequency '1k'"},
        {{"--calibrate", "0"}, "invalid reference frequency '0'"},
        {{"--calibrate=24000"}, "invalid reference frequency '24000'"},
        {{"--calibrate", "1000", "--seconds", "2.5"}, "invalid calibration time '2.5'"},
        {{"--calibrate", "1000", "--seconds", "1"}, "invalid calibration time '1'"},
        {{"--calibrate", "1000", "--count", "3"}, "option '--count' belongs to --measure"},
        {{"--calibrate", "1000", "--clock-ppm", "3"},
         "option '--clock-ppm' belongs to --measure and --serve"},
        {{"--serve", "65536"}, "invalid port '65536': give 1 to 65535, or 0 for any free port"},
        {{"--serve", "http"}, "invalid port 'http'"},
        {{"--serve", "--count", "3"}, "option '--count' belongs to --measure"},
        {{"--serve", "--input", "a.wav"}, "option '--input' belongs to --measure"},
        {{"--serve", "--listen"}, "option '--listen' needs a value"},
        {{"--serve", "--csv"}, "unknown option '--csv'"},
        {{"--serve", "5025", "6000"}, "unexpected argument '6000'"},
        {{"--measure", "--listen", "0.0.0.0"}, "option '--listen' belongs to --serve"},
        {{"serve"}, "expected --measure, --calibrate, --serve or --list-devices first"},
        {{"--calibrate", "1000", "--csv"}, "unknown option '--csv'"},
        {{"--calibrate", "1000", "--fine"}, "unknown option '--fine'"},
        {{"--calibrate", "1000", "--input", "a.wav", "-D", "hw:1"}, "--input measures a file"},
    };
    for (const Case& c : cases) {
        // Expectations, not assertions, follow, so one failing row does not hide the rows after
        // it.
        const auto run = RunConsoleWith(c.arguments);
        EXPECT_EQ(run.Status, 2) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.Out, "");
        // Searching with the "kolebnik: " prefix ties the reason to the start of the message; a
        // match in the middle of another text would not do.
        EXPECT_NE(run.Err.find("kolebnik: " + c.reason), std::string::npos) << run.Err;
        // The hint is the same for each row, including those for --serve and --calibrate.
        EXPECT_NE(run.Err.find("Try 'kolebnik --measure --help'."), std::string::npos);
    }
}

// Help asked for is a success: it goes to standard output with status 0, whereas the usage errors
// above leave that stream empty and exit 2.
TEST(ConsoleOptions, HelpNamesEveryOptionAndExitsWell) {
    // Both commands must print the help of the others too: --list-devices refuses --csv as an
    // option, but its help still has to name it.
    for (const char* command : {"--measure", "--list-devices"}) {
        const auto run = RunConsoleWith({command, "--help"});
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Err, "");
        // A list kept by hand, so a new option is checked only once it is added here. The column
        // names are those of the CSV header for fine readings, and the two have to change
        // together.
        for (const char* option :
             {"--device", "tone:FREQ", "--input", "--decimals", "--count", "--seconds", "--csv",
              "--fine", "--list-devices", "time,frequency_hz,uncertainty_hz,snr_db,status",
              "--stats", "--clock-ppm", "--calibrate REF_HZ", "--reference HZ", "--channel CH",
              "reference_ppm,reference_status"}) {
            EXPECT_NE(run.Out.find(option), std::string::npos) << option;
        }
    }
}

}  // namespace
}  // namespace kolebnik::console
