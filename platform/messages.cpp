#include "platform/messages.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kolebnik::platform {
namespace {

struct Window {
    TWndMethod method;
    std::thread::id owner;
};

struct Posted {
    HWND window;
    TMessage message;
};

struct Registry {
    std::mutex mutex;
    HWND lastHandle = 0;
    std::map<HWND, std::shared_ptr<Window>> windows;
    std::deque<Posted> queue;
    std::condition_variable posted;
    std::function<void()> pump;
    std::shared_ptr<std::function<void()>> wakeUp;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Takes the messages of this thread's windows that were queued before the
// call, leaving those of other threads' windows in place.
std::deque<Posted> takeOwnMessages() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::deque<Posted> own;
    std::deque<Posted> rest;
    const auto self = std::this_thread::get_id();
    for (auto& p : r.queue) {
        auto it = r.windows.find(p.window);
        if (it == r.windows.end()) {
            continue;  // released meanwhile: dropped
        }
        (it->second->owner == self ? own : rest).push_back(p);
    }
    r.queue.swap(rest);
    return own;
}

std::shared_ptr<Window> findWindow(HWND window) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(window);
    return it == r.windows.end() ? nullptr : it->second;
}

}  // namespace

HWND AllocateHWnd(TWndMethod method) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const HWND handle = ++r.lastHandle;
    r.windows.emplace(
        handle, std::make_shared<Window>(Window{std::move(method), std::this_thread::get_id()}));
    return handle;
}

void DeallocateHWnd(HWND window) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows.erase(window);
}

bool PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& r = registry();
    std::shared_ptr<std::function<void()>> wakeUp;
    {
        std::lock_guard lock(r.mutex);
        if (r.windows.find(window) == r.windows.end()) {
            return false;
        }
        r.queue.push_back({window, TMessage{msg, wParam, lParam, 0}});
        wakeUp = r.wakeUp;
    }
    r.posted.notify_all();
    // Outside the lock: the hook may take the toolkit's own locks.
    if (wakeUp && *wakeUp) {
        (*wakeUp)();
    }
    return true;
}

int DispatchPostedMessages() {
    int handled = 0;
    for (auto& p : takeOwnMessages()) {
        // Looked up again for every message: an earlier procedure may have
        // released this window. The shared pointer keeps the procedure alive
        // while it runs, even when it releases its own window.
        auto window = findWindow(p.window);
        if (!window) {
            continue;
        }
        window->method(p.message);
        ++handled;
    }
    return handled;
}

namespace {

// Runs the toolkit's pending events, then the posted messages; how many of
// these were handled.
int PumpAndDispatch() {
    std::function<void()> pump;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        pump = r.pump;
    }
    if (pump) {
        pump();
    }
    return DispatchPostedMessages();
}

// Registry lock held: a message for one of this thread's windows is queued.
bool OwnMessageQueuedLocked(const Registry& r) {
    const auto self = std::this_thread::get_id();
    return std::any_of(r.queue.begin(), r.queue.end(), [&](const Posted& p) {
        const auto it = r.windows.find(p.window);
        return it != r.windows.end() && it->second->owner == self;
    });
}

}  // namespace

void ProcessMessages() {
    if (PumpAndDispatch() == 0) {
        // Waits are loops around this call; let the posting threads run.
        std::this_thread::yield();
    }
}

void ProcessMessagesOrWait() {
    if (PumpAndDispatch() > 0) {
        return;
    }
    // Short, so that the toolkit's own events still run often enough.
    constexpr auto kLongestWait = std::chrono::milliseconds(10);
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    r.posted.wait_for(lock, kLongestWait, [&] { return OwnMessageQueuedLocked(r); });
}

void SetEventPumpHook(std::function<void()> pump) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.pump = std::move(pump);
}

void SetWakeUpHook(std::function<void()> wakeUp) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.wakeUp = std::make_shared<std::function<void()>>(std::move(wakeUp));
}

}  // namespace kolebnik::platform
