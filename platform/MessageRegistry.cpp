#include "platform/MessageRegistry.h"

#include <algorithm>
#include <chrono>

namespace kolebnik::platform {

// Takes the messages of this thread's windows that were queued before the
// call, leaving those of other threads' windows in place.
std::deque<TMessageRegistry::TPosted> TMessageRegistry::TakeOwnMessages() {
    std::lock_guard lock(FMutex);
    std::deque<TPosted> own;
    std::deque<TPosted> rest;
    const auto self = std::this_thread::get_id();
    for (auto& p : FQueue) {
        auto it = FWindows.find(p.Window);
        if (it == FWindows.end()) {
            continue;  // released meanwhile: dropped
        }
        (it->second->Owner == self ? own : rest).push_back(p);
    }
    FQueue.swap(rest);
    return own;
}

std::shared_ptr<TMessageRegistry::TWindow> TMessageRegistry::FindWindow(HWND Window) {
    std::lock_guard lock(FMutex);
    auto it = FWindows.find(Window);
    return it == FWindows.end() ? nullptr : it->second;
}

HWND TMessageRegistry::Allocate(TWndMethod Method) {
    std::lock_guard lock(FMutex);
    const HWND handle = ++FLastHandle;
    FWindows.emplace(
        handle, std::make_shared<TWindow>(TWindow{std::move(Method), std::this_thread::get_id()}));
    return handle;
}

void TMessageRegistry::Deallocate(HWND Window) {
    std::lock_guard lock(FMutex);
    FWindows.erase(Window);
}

bool TMessageRegistry::Post(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    std::shared_ptr<std::function<void()>> wakeUp;
    {
        std::lock_guard lock(FMutex);
        if (FWindows.find(Window) == FWindows.end()) {
            return false;
        }
        FQueue.push_back({Window, TMessage{Msg, WParam, LParam, 0}});
        wakeUp = FWakeUp;
    }
    FPosted.notify_all();
    // Outside the lock: the hook may take the toolkit's own locks.
    if (wakeUp && *wakeUp) {
        (*wakeUp)();
    }
    return true;
}

int TMessageRegistry::Dispatch() {
    int handled = 0;
    for (auto& p : TakeOwnMessages()) {
        // Looked up again for every message: an earlier procedure may have
        // released this window. The shared pointer keeps the procedure alive
        // while it runs, even when it releases its own window.
        auto window = FindWindow(p.Window);
        if (!window) {
            continue;
        }
        window->Method(p.Message);
        ++handled;
    }
    return handled;
}

// Runs the toolkit's pending events, then the posted messages; how many of
// these were handled.
int TMessageRegistry::PumpAndDispatch() {
    std::function<void()> pump;
    {
        std::lock_guard lock(FMutex);
        pump = FPump;
    }
    if (pump) {
        pump();
    }
    return Dispatch();
}

bool TMessageRegistry::OwnMessageQueuedLocked() const {
    const auto self = std::this_thread::get_id();
    return std::any_of(FQueue.begin(), FQueue.end(), [&](const TPosted& p) {
        const auto it = FWindows.find(p.Window);
        return it != FWindows.end() && it->second->Owner == self;
    });
}

void TMessageRegistry::Process() {
    if (PumpAndDispatch() == 0) {
        // Waits are loops around this call; let the posting threads run.
        std::this_thread::yield();
    }
}

void TMessageRegistry::ProcessOrWait() {
    if (PumpAndDispatch() > 0) {
        return;
    }
    // Short, so that the toolkit's own events still run often enough.
    constexpr auto kLongestWait = std::chrono::milliseconds(10);
    std::unique_lock lock(FMutex);
    FPosted.wait_for(lock, kLongestWait, [&] { return OwnMessageQueuedLocked(); });
}

void TMessageRegistry::SetEventPump(std::function<void()> Pump) {
    std::lock_guard lock(FMutex);
    FPump = std::move(Pump);
}

void TMessageRegistry::SetWakeUp(std::function<void()> WakeUp) {
    std::lock_guard lock(FMutex);
    FWakeUp = std::make_shared<std::function<void()>>(std::move(WakeUp));
}

}  // namespace kolebnik::platform
