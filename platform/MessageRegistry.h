#pragma once
// The hidden windows of one sound context (SoundContext.h): the windows, the messages posted
// to them and not yet handled, and the toolkit's hooks. A window is a handle bound to one
// procedure; a message posted to it from any thread is handled by that procedure on the
// thread that allocated the window, in posting order, when that thread calls Process (or the
// toolkit's event loop calls Dispatch). The functions of messages.h reach the current
// context's registry; the sound front keeps the registry of the context a device was opened
// in, so that what it posts never lands in another context's windows.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/WindowMessage.h"

namespace kolebnik::platform {

class TMessageRegistry {
  public:
    // UI thread (the thread that will handle the window's messages).
    HWND Allocate(TWndMethod Method);
    // UI thread, also from within the window's own procedure. Messages still queued for the
    // window are dropped.
    void Deallocate(HWND Window);
    // Any thread, also from a driver callback. False when the window does not exist.
    bool Post(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
    // UI thread: handles the messages posted to this thread's windows before the call,
    // without running the toolkit's events. Returns how many were handled.
    int Dispatch();
    // UI thread: runs the toolkit's pending events (the event pump), then handles the
    // messages posted to this thread's windows before the call.
    void Process();
    // UI thread, for a loop that waits for a posted message: as Process, but when nothing
    // was posted it blocks until a message for one of this thread's windows arrives or a few
    // milliseconds have passed, rather than spinning a core.
    void ProcessOrWait();
    // Toolkit hooks, installed by the GUI before its windows exist. The event pump runs the
    // toolkit's pending events; the wake-up is called (on the posting thread) after every
    // post, so a post from a driver thread wakes the event loop.
    void SetEventPump(std::function<void()> Pump);
    void SetWakeUp(std::function<void()> WakeUp);

  private:
    struct TWindow {
        TWndMethod Method;
        std::thread::id Owner;
    };
    struct TPosted {
        HWND Window;
        TMessage Message;
    };

    std::deque<TPosted> TakeOwnMessages();
    std::shared_ptr<TWindow> FindWindow(HWND Window);
    int PumpAndDispatch();
    bool OwnMessageQueuedLocked() const;

    std::mutex FMutex;
    HWND FLastHandle = 0;
    std::map<HWND, std::shared_ptr<TWindow>> FWindows;
    std::deque<TPosted> FQueue;
    std::condition_variable FPosted;
    std::function<void()> FPump;
    std::shared_ptr<std::function<void()>> FWakeUp;
};

}  // namespace kolebnik::platform
