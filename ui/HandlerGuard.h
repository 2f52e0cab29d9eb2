#pragma once
// Every handler of the windows runs through Guarded: an exception that escapes it (a file that
// cannot be created, memory that ran out) ends in the application's standard error box
// instead of reaching Qt, which must never see one.

#include <exception>
#include <string>

namespace kolebnik::ui {

// The application's standard error box. Any thread: the box is shown on the UI thread (queued
// when called from another thread).
void ShowErrorBox(const std::string& message) noexcept;

template <typename Handler>
void Guarded(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorBox(error.what());
    } catch (...) {
        ShowErrorBox("Unknown error");
    }
}

}  // namespace kolebnik::ui
