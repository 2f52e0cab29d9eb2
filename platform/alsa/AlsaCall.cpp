#include "platform/alsa/AlsaCall.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

#include "platform/alsa/AlsaError.h"

namespace kolebnik::alsa {
namespace {

// What the library logged on this thread since the last checked call. Per
// thread, not per driver: the library's error handler is its own, one for the
// process, and a call's messages belong to the thread that made it.
thread_local std::string libraryMessage;

void KeepLibraryMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                        const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The last line is the library's summary of the failure; a plugin may end it with a line
    // break, which would split the user's one line of error.
    libraryMessage = text;
    while (!libraryMessage.empty() &&
           (libraryMessage.back() == '\n' || libraryMessage.back() == ' ')) {
        libraryMessage.pop_back();
    }
}

// The library prints its messages on stderr unless told otherwise; here they
// become part of the error text instead. Installed before the first call.
[[maybe_unused]] const bool handlerInstalled = [] {
    snd_lib_error_set_handler(&KeepLibraryMessage);
    return true;
}();

std::string Reason(int err) {
    const std::string alsaText = snd_strerror(err);
    if (libraryMessage.empty()) {
        return alsaText;
    }
    if (libraryMessage.find(alsaText) != std::string::npos) {
        return libraryMessage;
    }
    return alsaText + " (" + libraryMessage + ")";
}

}  // namespace

void AlsaFailures::Note(long long result, std::string_view device, std::string_view what) {
    if (result < 0) {
        const int err = static_cast<int>(result);
        std::string text(device);
        text += ": ";
        if (!what.empty()) {
            text.append(what).append(": ");
        }
        text += Reason(err);
        const std::lock_guard lock(mutex_);
        texts_[FromAlsa(err)] = std::move(text);
    }
    libraryMessage.clear();
}

std::string AlsaFailures::Text(mm::MMRESULT code) const {
    if (!IsAlsaCode(code)) {
        return {};
    }
    {
        const std::lock_guard lock(mutex_);
        const auto it = texts_.find(code);
        if (it != texts_.end()) {
            return it->second;
        }
    }
    return AlsaErrorText(code);
}

}  // namespace kolebnik::alsa
