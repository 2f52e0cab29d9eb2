#pragma once
// Hidden notification windows: a window is a handle bound to one procedure; a
// message posted to it from any thread is handled by that procedure on the
// thread that allocated the window, in posting order, when that thread calls
// ProcessMessages (or the toolkit's event loop calls DispatchPostedMessages).
//
// The windows are those of the current sound context (platform/SoundContext.h).
// With no context there are none: AllocateHWnd gives 0, PostMessageA false,
// and the hooks are not kept.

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

// UI thread (the thread that will handle the window's messages).
HWND AllocateHWnd(TWndMethod method);

// UI thread, also from within the window's own procedure. Messages still queued
// for the window are dropped.
void DeallocateHWnd(HWND window);

// Any thread, also from a driver callback. False when the window does not exist.
bool PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// UI thread: runs the toolkit's pending events (event-pump hook), then handles
// the messages posted to this thread's windows before the call.
void ProcessMessages();

// UI thread, for a loop that waits for a posted message: as ProcessMessages,
// but when nothing was posted it blocks until a message for one of this
// thread's windows arrives or a few milliseconds have passed, rather than
// spinning a core.
void ProcessMessagesOrWait();

// UI thread: handles the messages posted to this thread's windows before the
// call, without running the toolkit's events. Returns how many were handled.
int DispatchPostedMessages();

// Toolkit hooks, installed by the GUI before its windows exist. The event pump
// runs the toolkit's pending events; the wake-up is called (on the posting
// thread) after every post, so a post from a driver thread wakes the event loop.
void SetEventPumpHook(std::function<void()> pump);
void SetWakeUpHook(std::function<void()> wakeUp);

}  // namespace kolebnik::platform
