#pragma once
// The console mode's command line: `kolebnik --measure [options]`,
// `kolebnik --calibrate REF_HZ [options]`, `kolebnik --serve [PORT] [options]` and
// `kolebnik --list-devices [-D tone:FREQ]`. Parsing needs no device and no display.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolebnik::console {

// Where recorded sound comes from: an ALSA device name for the wave mapper (empty: ALSA's
// "default"), or the built-in test tone.
struct TDeviceChoice {
    std::string Device;
    std::optional<double> ToneHz;
};

struct TConsoleOptions {
    enum class TCommand { Measure, Calibrate, ListDevices, Serve, Help };

    TCommand Command = TCommand::Measure;
    TDeviceChoice Source;
    std::string InputFile;              // --input FILE: measure this file instead of a device
    int Decimals = 2;                   // digits after the point in the readout
    std::optional<std::int64_t> Count;  // stop after this many results
    std::optional<double> Seconds;      // stop after this many seconds (of the file, with --input)
    bool Csv = false;
    // --fine: the fine estimator's readings instead of the counter's (--serve: at the start)
    bool Fine = false;
    bool Stats = false;  // --stats: the statistics of the fine readings at the end
    // --status: each result of the counter with the fine estimator's status of its second
    bool Status = false;
    // --clock-ppm: the sound card's clock error to take out of the fine readings, in place of
    // a saved calibration
    std::optional<double> ClockPpm;
    double ReferenceHz = 0.0;                 // --calibrate REF_HZ
    std::uint16_t Port = 5025;                // --serve PORT (0: any free port)
    std::string ListenAddress = "127.0.0.1";  // --serve --listen ADDR
    // --reference HZ: the right channel carries a reference tone of HZ hertz, through which
    // the fine readings of the left one are taken
    std::optional<double> RightReferenceHz;
    bool RightChannel = false;  // --channel right: the fine readings are of the right channel
    // --calibrate: seconds of the reference to measure (whole, from --seconds)
    static constexpr int DefaultCalibrationSeconds = 30;
};

struct TParsedOptions {
    TConsoleOptions Options;
    std::string Error;  // empty when the line is good
};

// Arguments without the program's name; the first is "--measure", "--calibrate" (with its
// value), "--serve" (with the port, when the next argument is no option) or "--list-devices".
TParsedOptions ParseConsoleOptions(const std::vector<std::string>& Arguments);

// The value of a device option (-D NAME / --device NAME) into Choice: "tone:FREQ" picks the
// test tone, anything else names an ALSA device. False with Error set for a bad tone.
bool ParseDeviceName(const std::string& Name, TDeviceChoice& Choice, std::string& Error);

std::string ConsoleUsageText();

}  // namespace kolebnik::console
