#include "app/Startup.h"

#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Platforms.h"
#include "app/Screenshots.h"
#include "app/ShutdownSignals.h"
#include "console/DeviceList.h"
#include "console/SoundDriver.h"
#include "measure/ResultWriter.h"
#include "platform/SoundContext.h"
#include "platform/mm/mm.h"
#include "settings/InputChoice.h"
#include "ui/AboutWindow.h"
#include "ui/HandlerGuard.h"
#include "ui/MainWindow.h"
#include "ui/MessageHooks.h"

namespace kolebnik::app {
namespace {

const char* const kTitle = "Колебник НЧ";

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

std::string Joined(const std::vector<std::string>& Names) {
    std::string text;
    for (const std::string& name : Names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

// Without one Qt would abort with a message about its platform plugin.
bool HaveDisplay() {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

// The main window lives until the event loop ends; it starts recording, and makes the About
// window when that is first asked for. A termination signal or the desktop's log-out asks the
// component to shut down (which finishes a live WAV file) and ends the loop. The program then
// ends within 2 s: a device that does not answer costs at most a second, and anything else
// that hangs on a frozen sound server is cut short.
// The window's input and the others it may switch to: ALSA's devices and the test tone,
// each through the driver the console's -D would install.
ui::TInputChoice InputOf(const console::TDeviceChoice& Source) {
    ui::TInputSwitch devices;
    devices.List = [] {
        std::string unlisted;
        return console::RecordingDevices(true, unlisted);
    };
    devices.Install = [](const std::string& Name,
                         std::string& Error) -> std::optional<std::string> {
        console::TDeviceChoice choice;
        if (!console::ParseDeviceName(Name, choice, Error)) {
            return std::nullopt;
        }
        console::InstallSoundDriver(choice);
        return console::CalibrationDeviceName(choice);
    };
    return {console::DeviceNameOf(Source), console::CalibrationDeviceName(Source),
            std::move(devices)};
}

// The device given with -D, else the one last chosen in the window, else ALSA's default. A
// remembered name that is no longer usable is said and passed over.
console::TDeviceChoice WindowSource(const TCommandLine& line) {
    if (!line.Source.Device.empty() || line.Source.ToneHz) {
        return line.Source;
    }
    const settings::TInputChoiceLookup remembered = settings::TInputChoiceStore().Load();
    console::TDeviceChoice choice;
    std::string error;
    if (!remembered.Problem.empty()) {
        std::cerr << "kolebnik: " << remembered.Problem << '\n';
    } else if (remembered.Device && !console::ParseDeviceName(*remembered.Device, choice, error)) {
        std::cerr << "kolebnik: the input device remembered is not used: " << error << '\n';
        choice = {};
    }
    return choice;
}

int RunWindows(const TCommandLine& line, const console::TDeviceChoice& source) {
    ui::TMainWindow mainForm(QString::fromStdString(line.FirstArgument), line.Fine,
                             InputOf(source));

    const auto endSession = [&mainForm] {
        TShutdownSignals::StartDeadline();
        ui::Guarded([&mainForm] { mainForm.EndSession(); });
        QCoreApplication::quit();
    };
    TShutdownSignals shutdownSignals(std::chrono::milliseconds(1900));
    QObject::connect(&shutdownSignals, &TShutdownSignals::Requested, &mainForm, endSession);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &mainForm,
                     [endSession](QSessionManager&) { endSession(); });

    if (!line.ScreenshotDir.empty()) {
        ScheduleScreenshots(mainForm, mainForm.About(), mainForm.FullWindow(),
                            QString::fromStdString(line.ScreenshotDir));
    }
    mainForm.show();
    return QApplication::exec();
}

}  // namespace

// The name only, no display name: Qt would add a display name to every window's caption, the
// About window's empty one included.
void NameTheApplication() {
    QApplication::setApplicationName(kTitle);
    QApplication::setApplicationVersion("1.01");
}

int EndOfProgram(int exitCode) {
    std::cout.flush();
    std::cerr.flush();
    if (mm::DriverCallsLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

int Run(int argc, char** argv) {
    const TCommandLine line = ParseCommandLine({argv + 1, argv + argc});
    switch (line.Action) {
        case TCommandLine::TAction::Help:
            std::cout << UsageText();
            return FlushOutput(std::cout, std::cerr, "the usage text") ? 0 : 1;
        case TCommandLine::TAction::Version:
            std::cout << VersionText();
            return FlushOutput(std::cout, std::cerr, "the version") ? 0 : 1;
        case TCommandLine::TAction::Error:
            std::cerr << "kolebnik: " << line.Error << "\nTry 'kolebnik --help'.\n";
            return 2;
        case TCommandLine::TAction::Run:
            break;
    }
    if (line.PlatformChosen) {
        const std::vector<std::string> platforms = PlatformNames(line.PluginPath);
        if (!PlatformAvailable(line.Platform, platforms)) {
            std::cerr << "kolebnik: there is no Qt platform '" << line.Platform
                      << "'; the platforms here: " << Joined(platforms)
                      << "\nTry 'kolebnik --help'.\n";
            return 2;
        }
    }
    if (!line.PlatformChosen && !HaveDisplay()) {
        std::cerr << "kolebnik: no display: run it on a desktop, or try `xvfb-run kolebnik tq`, "
                     "or QT_QPA_PLATFORM=offscreen for a headless run\n";
        return 1;
    }

    // Made before the application, so that it outlives the windows and the component, which
    // close their devices as they go; it then takes the driver and the hooks with it.
    platform::TSoundContext sound;
    QApplication app(argc, argv);
    NameTheApplication();
    ui::InstallMessageHooks();
    const console::TDeviceChoice source = WindowSource(line);
    console::InstallSoundDriver(source);
    return RunWindows(line, source);
}

}  // namespace kolebnik::app
