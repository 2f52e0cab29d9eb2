#pragma once
// The hidden windows of one sound context (SoundContext.h): the windows, the
// messages posted to them and not yet handled, and the toolkit's hooks. The
// functions of messages.h reach the current context's registry; the sound
// front keeps the registry of the context a device was opened in, so that
// what it posts never lands in another context's windows.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/messages.h"

namespace kolebnik::platform {

class TMessageRegistry {
  public:
    // As AllocateHWnd, DeallocateHWnd, ... of messages.h, for this registry's
    // windows.
    HWND Allocate(TWndMethod Method);
    void Deallocate(HWND Window);
    bool Post(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
    int Dispatch();
    void Process();
    void ProcessOrWait();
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
