#pragma once
// The keys a desktop user expects of every window: Tab moves on out of a memo instead of
// typing a tab, Enter presses the focused button as Space does, and Ctrl+Q quits.

#include <QWidget>

namespace kolebnik::ui {

// For the window's memos and buttons as they are now. UI thread.
void ApplyKeyboardDefaults(QWidget* window);

// Ctrl+Q, from any window of the application, ends the event loop as the exit button does.
// UI thread.
void AddQuitShortcut(QWidget* mainWindow);

}  // namespace kolebnik::ui
