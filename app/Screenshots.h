#pragma once

#include <QString>
#include <QWidget>

namespace kolebnik::app {

// Once the meter has shown a few results, grabs the main window (its whole client area, also
// where the screen shows only part of it) into
// Dir/kolebnik-full.png or Dir/kolebnik-compact.png and the About window into
// Dir/kolebnik-about.png, then ends the event loop: exit code 0, or 1 when a file could not be
// written. The full window's trend view follows its main picture, into Dir/kolebnik-trend.png.
// On the test tone the compact window's stale and lost-input looks follow, into
// Dir/kolebnik-compact-stale.png and Dir/kolebnik-compact-no-input.png. UI thread, before the
// event loop runs.
void ScheduleScreenshots(QWidget& MainWindow, QWidget& About, bool FullWindow, const QString& Dir);

}  // namespace kolebnik::app
