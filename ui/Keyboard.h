#pragma once
// The keys a desktop user expects of every window: Tab moves on out of a memo instead of
// typing a tab, Enter presses the focused button as Space does, the Menu key and Shift+F10
// open the context menu, and Ctrl+Q quits.

#include <QWidget>
#include <functional>

namespace kolebnik::ui {

// For the window's memos and buttons as they are now. UI thread.
void ApplyKeyboardDefaults(QWidget* window);

// The Menu key and Shift+F10, wherever the focus is in the window, run Open (which shows the
// window's context menu). UI thread.
void AddMenuKeys(QWidget* window, std::function<void()> Open);

// Ctrl+Q, from any window of the application, ends the event loop as the exit button does.
// UI thread.
void AddQuitShortcut(QWidget* mainWindow);

}  // namespace kolebnik::ui
