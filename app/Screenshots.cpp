#include "app/Screenshots.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/mm/Driver.h"
#include "platform/sim/SimDriver.h"
#include "ui/MainWindow.h"

namespace kolebnik::app {
namespace {

// Two results of the counter (one a second) and the scope after them.
constexpr int kSettleMs = 3500;
constexpr int kAboutShownMs = 300;
// Longer than the readout takes to turn stale.
constexpr int kStaleMs = 3500;
// Enough fine readings for the trend to have a course and the statistics an Allan deviation.
constexpr int kTrendMs = 12000;
// Two results of the counter on a new sound: the first may still count some of the last one.
constexpr int kNewSoundMs = 2600;

// The main window's picture is its whole client area, also where the screen shows only part
// of it and the window scrolls.
QWidget& Content(QWidget& window) {
    auto* form = dynamic_cast<ui::TMainWindow*>(&window);
    return form != nullptr ? *form->ClientArea() : window;
}

bool Save(QWidget& window, const QString& path) {
    if (Content(window).grab().save(path, "PNG")) {
        return true;
    }
    std::cerr << "kolebnik: cannot write " << path.toStdString() << '\n';
    return false;
}

// A second of sound at 48000 Hz, the sum of two tones of an amplitude each (16-bit scale).
std::vector<std::int16_t> TwoTones(double FirstHz, double FirstAmplitude, double SecondHz,
                                   double SecondAmplitude) {
    std::vector<std::int16_t> samples(48000);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / 48000.0;
        samples[n] = static_cast<std::int16_t>(
            std::lround(FirstAmplitude * std::sin(2.0 * std::numbers::pi * FirstHz * t) +
                        SecondAmplitude * std::sin(2.0 * std::numbers::pi * SecondHz * t)));
    }
    return samples;
}

// What the readout's marks look like on the test tone's input: silence, two tones, a frequency
// that steps every second (1000 and 1300 Hz, whole periods each). Then Done(saved).
void MarkedLooks(QWidget& MainWindow, const QString& Dir, std::shared_ptr<sim::SimDriver> Tone,
                 std::function<void(bool)> Done) {
    struct TLook {
        const char* file;
        sim::Signal signal;
    };
    std::vector<std::int16_t> steps = TwoTones(1000.0, 16000.0, 0.0, 0.0);
    const std::vector<std::int16_t> higher = TwoTones(1300.0, 16000.0, 0.0, 0.0);
    steps.insert(steps.end(), higher.begin(), higher.end());
    auto looks = std::make_shared<std::vector<TLook>>(
        std::vector<TLook>{{"kolebnik-compact-no-signal.png", sim::Signal::Silence()},
                           {"kolebnik-compact-several-tones.png",
                            sim::Signal::Custom(TwoTones(1000.0, 9000.0, 1234.0, 8800.0))},
                           {"kolebnik-compact-unsteady.png", sim::Signal::Custom(steps)}});
    // Each step holds the next one only weakly: the timer that runs a step keeps it alive.
    using TStep = std::function<void(std::size_t, bool)>;
    auto first = std::make_shared<TStep>();
    *first = [&MainWindow, Dir, Tone, Done, looks, self = std::weak_ptr<TStep>(first)](
                 std::size_t k, bool saved) {
        // The test tone again, measured cleanly before the next pictures.
        if (k == looks->size()) {
            Tone->SetInputSignal(0, sim::Signal::Sine(1000, 16000));
            QTimer::singleShot(kNewSoundMs, &MainWindow, [Done, saved] { Done(saved); });
            return;
        }
        Tone->SetInputSignal(0, (*looks)[k].signal);
        QTimer::singleShot(kNewSoundMs, &MainWindow,
                           [&MainWindow, Dir, looks, step = self.lock(), k, saved] {
                               const bool shot = Save(MainWindow, Dir + "/" + (*looks)[k].file);
                               (*step)(k + 1, saved && shot);
                           });
    };
    (*first)(0, true);
}

// The stale readout, then the one without input.
void Paused(QWidget& MainWindow, const QString& Dir, std::shared_ptr<sim::SimDriver> tone,
            ui::TMainWindow& form, std::function<void(bool)> Done) {
    form.Audio()->Recorder().Pause();
    QTimer::singleShot(kStaleMs, &MainWindow, [&MainWindow, Dir, Done, tone] {
        const bool stale = Save(MainWindow, Dir + "/kolebnik-compact-stale.png");
        tone->Disconnect();
        QTimer::singleShot(kAboutShownMs, &MainWindow, [&MainWindow, Dir, Done, stale] {
            Done(Save(MainWindow, Dir + "/kolebnik-compact-no-input.png") && stale);
        });
    });
}

// The compact window's looks with the test tone's input changed: its marks, then a readout that
// is not live: recording paused, so that no result comes (stale), then the test tone's device
// gone (no input). Then Done(saved). Only the test tone's input can be changed or taken away:
// with a real one the user hears why they are missing.
void LooksWithoutInput(QWidget& MainWindow, const QString& Dir, std::function<void(bool)> Done) {
    const auto tone = std::dynamic_pointer_cast<sim::SimDriver>(mm::InstalledDriver());
    auto* form = dynamic_cast<ui::TMainWindow*>(&MainWindow);
    if (!tone) {
        std::cerr << "kolebnik: the compact window's pictures of marked, stale and missing "
                     "input are not saved: they need the built-in test tone (-D tone:FREQ)\n";
    }
    if (!tone || form == nullptr || form->Audio() == nullptr) {
        Done(true);
        return;
    }
    MarkedLooks(MainWindow, Dir, tone, [&MainWindow, Dir, Done, tone, form](bool marked) {
        Paused(MainWindow, Dir, tone, *form, [Done, marked](bool saved) { Done(marked && saved); });
    });
}

// The trend view opened from the readout's menu, after some seconds of fine readings. Then
// Done(saved).
void SaveTrend(QWidget& MainWindow, const QString& Dir, std::function<void(bool)> Done) {
    auto* open = MainWindow.findChild<QAction*>("TrendAction");
    if (open == nullptr) {
        Done(false);
        return;
    }
    open->trigger();
    auto* trend = MainWindow.findChild<QWidget*>("TrendView");
    if (trend == nullptr) {
        Done(false);
        return;
    }
    QTimer::singleShot(kTrendMs, trend,
                       [trend, Dir, Done] { Done(Save(*trend, Dir + "/kolebnik-trend.png")); });
}

void SaveAbout(QWidget& About, const QString& Dir, bool othersSaved) {
    About.show();
    About.raise();
    QTimer::singleShot(kAboutShownMs, &About, [&About, Dir, othersSaved] {
        const bool aboutSaved = Save(About, Dir + "/kolebnik-about.png");
        QCoreApplication::exit(othersSaved && aboutSaved ? 0 : 1);
    });
}

}  // namespace

void ScheduleScreenshots(QWidget& MainWindow, QWidget& About, bool FullWindow, const QString& Dir) {
    QTimer::singleShot(kSettleMs, &MainWindow, [&MainWindow, &About, FullWindow, Dir] {
        QDir().mkpath(Dir);
        const QString mode = FullWindow ? "full" : "compact";
        const bool mainSaved = Save(MainWindow, Dir + "/kolebnik-" + mode + ".png");
        if (FullWindow) {
            SaveTrend(MainWindow, Dir, [&About, Dir, mainSaved](bool saved) {
                SaveAbout(About, Dir, mainSaved && saved);
            });
            return;
        }
        LooksWithoutInput(MainWindow, Dir, [&About, Dir, mainSaved](bool saved) {
            SaveAbout(About, Dir, mainSaved && saved);
        });
    });
}

}  // namespace kolebnik::app
