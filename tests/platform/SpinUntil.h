#pragma once
// The waits of a handshake between a test's threads, each within a bound: a fault fails the
// test instead of hanging it.

#include <chrono>
#include <functional>
#include <thread>

namespace kolebnik::testing {

// Yields until `done` holds or `bound` has passed; whether it holds.
inline bool SpinUntil(const std::function<bool()>& done,
                      std::chrono::steady_clock::duration bound = std::chrono::seconds(30)) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace kolebnik::testing
