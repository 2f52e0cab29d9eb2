#pragma once
// What the wave-input, wave-output and mixer parts of the front share:
// argument checks and the client's callback.

#include <atomic>
#include <memory>
#include <thread>

#include "platform/MessageRegistry.h"
#include "platform/SoundContext.h"
#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"

namespace kolebnik::mm::front {

// The driver and device number a call is about, or the reason it has none.
struct DeviceChoice {
    std::shared_ptr<Driver> driver;
    int deviceId = -1;  // -1 is the wave mapper
    MMRESULT error = MMSYSERR_NOERROR;
};

enum class Direction { Input, Output };

enum class MapperCheck { AgainstCount, LeftToDriver };

// Checks a device number (WAVE_MAPPER included) against the driver's count.
DeviceChoice ChooseWaveDevice(UINT_PTR deviceId, Direction direction,
                              MapperCheck mapperCheck = MapperCheck::AgainstCount);

bool IsUsableFormat(const WAVEFORMATEX* format);

// Any thread: the windows of the current sound context, kept by what posts
// to them; nullptr with no context.
inline std::shared_ptr<platform::TMessageRegistry> CurrentWindows() {
    platform::TSoundContext* context = platform::TSoundContext::Current();
    return context == nullptr ? nullptr : context->SharedMessages();
}

// How the client asked to be told: a function, a window, or not at all. A
// window is one of the sound context the device was opened in.
template <typename Handle>
class ClientCallback {
  public:
    using Proc = void (*)(Handle, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

    static bool IsValidFlags(DWORD flags) {
        const DWORD type = flags & CALLBACK_TYPEMASK;
        return type == CALLBACK_NULL || type == CALLBACK_FUNCTION || type == CALLBACK_WINDOW;
    }

    ClientCallback(DWORD flags, DWORD_PTR callback, DWORD_PTR instance)
        : type_(flags & CALLBACK_TYPEMASK),
          callback_(callback),
          instance_(instance),
          windows_(CurrentWindows()) {}

    // A window's post carries param1 alone.
    void Notify(Handle handle, UINT msg, DWORD_PTR param1, DWORD_PTR param2 = 0) {
        if (type_ == CALLBACK_FUNCTION && callback_ != 0) {
            callbackThread_.store(std::this_thread::get_id());
            reinterpret_cast<Proc>(callback_)(handle, msg, instance_, param1, param2);
            callbackThread_.store(std::thread::id());
        } else if (type_ == CALLBACK_WINDOW && windows_) {
            windows_->Post(static_cast<platform::HWND>(callback_), msg,
                           reinterpret_cast<platform::WPARAM>(handle),
                           static_cast<platform::LPARAM>(param1));
        }
    }

    // A reset or close from inside the device's own callback would wait for
    // itself.
    bool CalledFromCallback() const { return callbackThread_.load() == std::this_thread::get_id(); }

  private:
    DWORD type_;
    DWORD_PTR callback_;
    DWORD_PTR instance_;
    std::shared_ptr<platform::TMessageRegistry> windows_;
    std::atomic<std::thread::id> callbackThread_{};
};

inline bool IsHeaderArg(const WAVEHDR* header, UINT size) {
    return header != nullptr && size == sizeof(WAVEHDR) && header->lpData != nullptr;
}

}  // namespace kolebnik::mm::front
