#pragma once
// The tests' waits, each within a bound: a fault fails the test instead of hanging it.

#include <chrono>
#include <functional>
#include <thread>

namespace kolebnik::testing {

// Generous: a loaded machine or a sanitizer build is slow, a hang is not.
inline constexpr std::chrono::steady_clock::duration kGenerousBound = std::chrono::seconds(30);

// Runs `step` until `done` holds or `bound` has passed; whether `done` holds.
inline bool RepeatUntil(const std::function<bool()>& done, const std::function<void()>& step,
                        std::chrono::steady_clock::duration bound = kGenerousBound) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        step();
    }
    return true;
}

// For a handshake between a test's threads: yields until `done` holds or `bound` has passed.
inline bool SpinUntil(const std::function<bool()>& done,
                      std::chrono::steady_clock::duration bound = kGenerousBound) {
    return RepeatUntil(
        done, [] { std::this_thread::yield(); }, bound);
}

}  // namespace kolebnik::testing
