#pragma once
// A wake-up for a loop that waits for posts and results: a notification given while the loop
// is busy is kept, so the next wait returns at once.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kolebnik::console {

class TWakeUp {
  public:
    // Any thread, also from a driver callback.
    void Notify() {
        {
            const std::lock_guard lock(FMutex);
            FPending = true;
        }
        FCondition.notify_one();
    }

    // The waiting thread: returns at the first notification since the last wait, or after
    // Timeout.
    void WaitFor(std::chrono::steady_clock::duration Timeout) {
        std::unique_lock lock(FMutex);
        FCondition.wait_for(lock, Timeout, [this] { return FPending; });
        FPending = false;
    }

  private:
    std::mutex FMutex;
    std::condition_variable FCondition;
    bool FPending = false;
};

}  // namespace kolebnik::console
