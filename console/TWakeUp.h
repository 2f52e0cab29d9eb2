#pragma once
// A wake-up for a loop that waits for posts, results and signals: a notification given while
// the loop is busy is kept, so the next wait returns at once. It is an eventfd, so that a
// signal handler may give one too (a write is all it does); the loop then sleeps for as long
// as nothing happens instead of looking again every few milliseconds.

#include <chrono>
#include <optional>
#include <string>

namespace kolebnik::console {

class TWakeUp {
  public:
    TWakeUp();
    ~TWakeUp();
    TWakeUp(const TWakeUp&) = delete;
    TWakeUp& operator=(const TWakeUp&) = delete;

    // Empty, or why the wake-up could not be made (no descriptor left): it then never wakes.
    const std::string& Error() const { return FError; }

    // Any thread, also from a driver callback or a signal handler.
    void Notify() const noexcept;

    // The waiting thread: returns at the first notification since the last wait, or after
    // Timeout (none: only at a notification).
    void WaitFor(std::optional<std::chrono::steady_clock::duration> Timeout) const;

    // For a loop that waits on other descriptors as well: readable when notified. Drain,
    // called before the loop looks at what it waits for, takes the notifications given so far.
    int Descriptor() const { return FDescriptor; }
    void Drain() const;

  private:
    int FDescriptor = -1;
    std::string FError;
};

}  // namespace kolebnik::console
