#pragma once
// What a hidden notification window is and what it is sent: a handle bound to one procedure,
// which gets each message posted to the window (MessageRegistry.h).

#include <cstdint>
#include <functional>

namespace kolebnik::platform {

using HWND = std::uintptr_t;  // 0 is "no window"; handles are never reused
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;

}  // namespace kolebnik::platform
