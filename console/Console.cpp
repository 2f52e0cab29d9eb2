#include "console/Console.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/ConsoleOptions.h"
#include "console/DeviceList.h"
#include "console/FileMeasurement.h"
#include "console/LiveMeasurement.h"
#include "console/SoundDriver.h"
#include "platform/alsa/AlsaDriver.h"
#include "platform/mm/Driver.h"

namespace kolebnik::console {
namespace {

// Installs the driver that the device option asks for and runs Body with the ALSA driver
// (null for the test tone); the driver is removed afterwards, when Body has closed every
// device of it.
template <typename Body>
int WithSoundDriver(const TDeviceChoice& Source, Body&& Run) {
    const std::shared_ptr<alsa::AlsaDriver> alsa = InstallSoundDriver(Source);
    const int status = Run(alsa.get());
    mm::InstallDriver(nullptr);
    return status;
}

}  // namespace

bool IsConsoleCommand(int argc, char** argv) {
    if (argc < 2) {
        return false;
    }
    const std::string_view first = argv[1];
    return first == "--measure" || first == "--list-devices";
}

int RunConsole(int argc, char** argv, std::ostream& Out, std::ostream& Err) {
    const TParsedOptions parsed = ParseConsoleOptions({argv + 1, argv + argc});
    if (!parsed.Error.empty()) {
        Err << "kolebnik: " << parsed.Error << "\nTry 'kolebnik --measure --help'.\n";
        return 2;
    }
    const TConsoleOptions& options = parsed.Options;
    switch (options.Command) {
        case TConsoleOptions::TCommand::Help:
            Out << ConsoleUsageText();
            return 0;
        case TConsoleOptions::TCommand::ListDevices:
            return WithSoundDriver(options.Source,
                                   [&](alsa::AlsaDriver* alsa) { return ListDevices(Out, alsa); });
        case TConsoleOptions::TCommand::Measure:
            break;
    }
    if (!options.InputFile.empty()) {
        return MeasureFile(options, Out, Err);
    }
    return WithSoundDriver(options.Source,
                           [&](alsa::AlsaDriver*) { return MeasureLive(options, Out, Err); });
}

}  // namespace kolebnik::console
