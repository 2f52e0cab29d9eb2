#include "app/Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <iostream>

namespace kolebnik::app {
namespace {

// Two results of the counter (one a second) and the scope after them.
constexpr int kSettleMs = 3500;
constexpr int kAboutShownMs = 300;

bool Save(QWidget& window, const QString& path) {
    if (window.grab().save(path, "PNG")) {
        return true;
    }
    std::cerr << "kolebnik: cannot write " << path.toStdString() << '\n';
    return false;
}

}  // namespace

void ScheduleScreenshots(QWidget& MainWindow, QWidget& About, bool FullWindow, const QString& Dir) {
    QTimer::singleShot(kSettleMs, &MainWindow, [&MainWindow, &About, FullWindow, Dir] {
        QDir().mkpath(Dir);
        const QString mode = FullWindow ? "full" : "compact";
        const bool mainSaved = Save(MainWindow, Dir + "/kolebnik-" + mode + ".png");
        About.show();
        About.raise();
        QTimer::singleShot(kAboutShownMs, &About, [&About, Dir, mainSaved] {
            const bool aboutSaved = Save(About, Dir + "/kolebnik-about.png");
            QCoreApplication::exit(mainSaved && aboutSaved ? 0 : 1);
        });
    });
}

}  // namespace kolebnik::app
