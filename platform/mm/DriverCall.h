#pragma once
// A driver call that may never return: a stream's reset or close waits for
// its device, and a sound server that was stopped (SIGSTOP) or hangs never
// answers. The call runs on a thread of its own, so that the caller can wait
// for it within a bound and go on without it past the bound.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/mm/mm.h"

namespace kolebnik::mm::front {

// How long a reset or close may take before its device is given up.
inline constexpr std::chrono::milliseconds kDriverCallBound{1000};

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

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable returned;
        std::optional<MMRESULT> result;
    };
    std::shared_ptr<State> state_;
};

}  // namespace kolebnik::mm::front
