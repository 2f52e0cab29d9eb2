#include "console/Console.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/ClockCalibration.h"
#include "console/ConsoleOptions.h"
#include "console/DeviceList.h"
#include "console/FileMeasurement.h"
#include "console/LiveMeasurement.h"
#include "console/RemoteControl.h"
#include "console/SoundDriver.h"
#include "measure/RunReport.h"
#include "measure/RunStatistics.h"
#include "platform/SoundContext.h"
#include "platform/alsa/AlsaDriver.h"

namespace kolebnik::console {
namespace {

// Runs Body in a sound context of its own with the driver that the device option asks for,
// handing it the ALSA driver (null for the test tone); the context, and the driver with it,
// ends when Body has closed every device of it.
template <typename Body>
int WithSoundDriver(const TDeviceChoice& Source, Body&& Run) {
    const platform::TSoundContext sound;
    const std::shared_ptr<alsa::AlsaDriver> alsa = InstallSoundDriver(Source);
    return Run(alsa.get());
}

// A file, or the device of the options with its driver installed for the run.
TMeasurement MeasurementTo(std::ostream& Out, std::ostream& Err) {
    return [&Out, &Err](const TConsoleOptions& Options, const TFineHandling& Fine) {
        if (!Options.InputFile.empty()) {
            return MeasureFile(Options, Out, Err, Fine);
        }
        return WithSoundDriver(Options.Source, [&](alsa::AlsaDriver*) {
            return MeasureLive(Options, Out, Err, Fine);
        });
    };
}

// The socket first, so that a port in use is told before any device is opened.
int Serve(const TConsoleOptions& Options, std::ostream& Err) {
    std::unique_ptr<scpi::TListener> listener = ListenForClients(Options, Err);
    if (!listener) {
        return 1;
    }
    return WithSoundDriver(Options.Source, [&](alsa::AlsaDriver*) {
        return ServeLive(Options, std::move(listener), settings::TCalibrationStore(), Err);
    });
}

void PrintStatistics(const measure::TRunStatistics& Statistics, std::ostream& To) {
    for (const std::string& line : measure::RunSummaryLines(Statistics.Summary())) {
        To << line << '\n';
    }
    To.flush();
}

}  // namespace

bool IsConsoleCommand(int argc, char** argv) {
    if (argc < 2) {
        return false;
    }
    const std::string_view first = argv[1];
    return first == "--measure" || first == "--list-devices" || first == "--serve" ||
           first == "--calibrate" || first.starts_with("--calibrate=");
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
            return FlushOutput(Out, Err, "the usage text") ? 0 : 1;
        case TConsoleOptions::TCommand::ListDevices: {
            const int status = WithSoundDriver(
                options.Source, [&](alsa::AlsaDriver* alsa) { return ListDevices(Out, alsa); });
            return FlushOutput(Out, Err, "the device list") ? status : 1;
        }
        case TConsoleOptions::TCommand::Calibrate:
            return Calibrate(options, settings::TCalibrationStore(), MeasurementTo(Out, Err), Out,
                             Err);
        case TConsoleOptions::TCommand::Serve:
            return Serve(options, Err);
        case TConsoleOptions::TCommand::Measure:
            break;
    }
    if (!options.Fine) {
        return MeasurementTo(Out, Err)(options, {});
    }
    measure::TRunStatistics statistics;
    TFineHandling fine;
    fine.Correction = FineCorrection(options, settings::TCalibrationStore(), Err);
    fine.Statistics = options.Stats ? &statistics : nullptr;
    const int status = MeasurementTo(Out, Err)(options, fine);
    if (options.Stats) {
        // A CSV file on standard output stays a table.
        PrintStatistics(statistics, options.Csv ? Err : Out);
    }
    return status;
}

}  // namespace kolebnik::console
