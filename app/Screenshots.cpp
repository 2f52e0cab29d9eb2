#include "app/Screenshots.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <functional>
#include <iostream>
#include <memory>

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

// The compact window's two looks of a readout that is not live: recording paused, so that no
// result comes (stale), then the test tone's device gone (no input). Then Done(saved). Only
// the test tone's device can be taken away: with a real one the user hears why they are missing.
void LooksWithoutInput(QWidget& MainWindow, const QString& Dir, std::function<void(bool)> Done) {
    const auto tone = std::dynamic_pointer_cast<sim::SimDriver>(mm::InstalledDriver());
    auto* form = dynamic_cast<ui::TMainWindow*>(&MainWindow);
    if (!tone) {
        std::cerr << "kolebnik: kolebnik-compact-stale.png and kolebnik-compact-no-input.png "
                     "are not saved: they need the built-in test tone (-D tone:FREQ)\n";
    }
    if (!tone || form == nullptr || form->Audio() == nullptr) {
        Done(true);
        return;
    }
    form->Audio()->Recorder().Pause();
    QTimer::singleShot(kStaleMs, &MainWindow, [&MainWindow, Dir, Done, tone] {
        const bool stale = Save(MainWindow, Dir + "/kolebnik-compact-stale.png");
        tone->Disconnect();
        QTimer::singleShot(kAboutShownMs, &MainWindow, [&MainWindow, Dir, Done, stale] {
            Done(Save(MainWindow, Dir + "/kolebnik-compact-no-input.png") && stale);
        });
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
