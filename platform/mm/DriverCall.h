#pragma once
// A driver call that may never return: a device waits for its sound server,
// and a server that was stopped (SIGSTOP) or hangs never answers. The call
// runs on a thread of its own, so that the caller can wait for it within a
// bound and go on without it past the bound (WithinBound.h). What a call
// leaves behind is counted for the whole process: it may outlive every sound
// context.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/mm/mm.h"

namespace kolebnik::mm::front {

// How long a driver call may take before it is given up.
inline constexpr std::chrono::milliseconds kDriverCallBound{1000};
// How long a reset or close waits while the driver is not responding.
inline constexpr std::chrono::milliseconds kNotRespondingGrace{100};

// Held by whatever a caller left behind in the driver: a call that was given
// up, until it returns; a thread that waits for one to destroy what it uses.
// Moves along with the thread that holds it.
class LeftBehind {
  public:
    LeftBehind();
    LeftBehind(LeftBehind&& other) noexcept;
    ~LeftBehind();
    LeftBehind(const LeftBehind&) = delete;
    LeftBehind& operator=(const LeftBehind&) = delete;
    LeftBehind& operator=(LeftBehind&&) = delete;

  private:
    bool counted_ = true;
};

class DriverCall {
  public:
    // Any thread: starts `call` on a new thread. What the call uses must
    // live until it has returned (see Wait).
    explicit DriverCall(std::function<MMRESULT()> call);

    // Any thread: the call's result once it has returned, waiting at most
    // `bound`; nothing while it still runs.
    std::optional<MMRESULT> WaitFor(std::chrono::milliseconds bound);
    // Any thread: until the call has returned, however long that takes.
    void Wait();
    // Any thread: nobody waits for the call any more; until it returns, it
    // counts as left behind.
    void GiveUp();

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable returned;
        std::optional<MMRESULT> result;
        std::optional<LeftBehind> givenUp;
    };
    std::shared_ptr<State> state_;
};

// The latest call that was given up, until it has returned; one per sound
// context (FrontState.h).
class GivenUpCall {
  public:
    // Any thread.
    void Keep(std::shared_ptr<DriverCall> call);
    // Any thread: the call kept still runs.
    bool StillRuns();
    // UI thread, with a new driver installed: nothing of the old one is awaited.
    void Forget();

  private:
    std::mutex mutex_;
    std::shared_ptr<DriverCall> call_;
};

// Any thread: destroys `owned` (a device a call that was given up still
// uses) on a thread of its own once `call` has returned; without a call, at
// once on that thread.
template <typename Owned>
void DestroyOnceReturned(std::shared_ptr<DriverCall> call, Owned owned) {
    std::thread([call = std::move(call), owned = std::move(owned), held = LeftBehind()]() mutable {
        if (call) {
            call->Wait();
        }
        owned.reset();
    }).detach();
}

}  // namespace kolebnik::mm::front
