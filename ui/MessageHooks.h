#pragma once

namespace kolebnik::ui {

// Ties the hidden notification windows to Qt's event loop: ProcessMessages runs Qt's pending
// events, and a post from any thread wakes the loop, which then handles the posted messages.
// The hooks go into the current sound context (platform/SoundContext.h) and end with it.
// UI thread, once per context, after the QApplication exists and before any window is
// allocated.
void InstallMessageHooks();

}  // namespace kolebnik::ui
