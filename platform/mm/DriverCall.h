#pragma once
// A driver call that may never return: a device waits for its sound server,
// and a server that was stopped (SIGSTOP) or hangs never answers. The call
// runs on a thread of its own, so that the caller can wait for it within a
// bound and go on without it past the bound.
//
// A server that does not answer one call answers none: while a call that was
// given up still runs, the front treats the driver as not responding. Calls
// that need an answer (counts, capabilities, opens, mixer controls, volumes)
// then fail at once, and a reset or close, which lets its device go rather
// than fail, waits only a short grace. A frozen server so costs a caller one
// bound, not one per call.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// Any thread: the call's result, waiting the bound (the grace while the
// driver is not responding). Past it, the call is given up, and the driver
// counts as not responding until the call has returned.
std::optional<MMRESULT> AwaitWithinBound(const std::shared_ptr<DriverCall>& call);

// Any thread: whether a call that was given up still runs.
bool DriverNotResponding();

// Any thread: runs `call` within the bound; MMSYSERR_NOTRESPONDING when it
// is given up or the driver is not responding (then it does not start). What
// the call uses must be its own: it may outlive the caller.
MMRESULT CallWithinBound(std::function<MMRESULT()> call);

// As CallWithinBound for a call that reads or writes `data`: the call works
// on a copy, which comes back to `data` only when the call returned in time.
template <typename Data, typename Call>
MMRESULT CallOnCopy(Data& data, Call call) {
    auto copy = std::make_shared<Data>(data);
    const MMRESULT result = CallWithinBound([copy, call] { return call(*copy); });
    if (result != MMSYSERR_NOTRESPONDING) {
        data = *copy;
    }
    return result;
}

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

// As CallWithinBound for a call that opens into `item` (a handle the driver
// fills and calls back). Past the bound, `item` waits on a thread of its own
// for the call and is then destroyed, which closes what the call opened.
template <typename Item, typename Open>
MMRESULT OpenWithinBound(std::unique_ptr<Item>& item, Open open) {
    if (DriverNotResponding()) {
        return MMSYSERR_NOTRESPONDING;
    }
    auto call =
        std::make_shared<DriverCall>([opening = item.get(), open] { return open(*opening); });
    if (const auto result = AwaitWithinBound(call)) {
        return *result;
    }
    DestroyOnceReturned(call, std::move(item));
    return MMSYSERR_NOTRESPONDING;
}

}  // namespace kolebnik::mm::front
