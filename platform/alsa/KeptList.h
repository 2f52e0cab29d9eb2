#pragma once
// A device list made when first asked for and kept until Forget, for calls on
// any thread. Listing may wait for a sound server, so the list is made
// without the lock: a call given up on meanwhile must not leave the others
// queued behind it. Forget only counts up, so that it never waits for a
// listing under way; a list made before the latest Forget is made again.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace kolebnik::alsa {

template <typename List>
class KeptList {
  public:
    // The lock to hold around Get and what is done with its list.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }

    // Under `lock`: the list, made by `make()` first when there is none or
    // it was forgotten; `lock` is let go while it runs.
    template <typename Make>
    List& Get(std::unique_lock<std::mutex>& lock, Make&& make) {
        const unsigned wanted = wanted_.load();
        if (!list_ || listedFor_ != wanted) {
            lock.unlock();
            List made = make();
            lock.lock();
            list_ = std::move(made);
            listedFor_ = wanted;
        }
        return *list_;
    }

    // Any thread, never waits.
    void Forget() { ++wanted_; }

  private:
    std::mutex mutex_;
    std::optional<List> list_;
    std::atomic<unsigned> wanted_{0};
    unsigned listedFor_ = 0;
};

}  // namespace kolebnik::alsa
