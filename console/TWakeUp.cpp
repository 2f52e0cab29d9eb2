#include "console/TWakeUp.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kolebnik::console {
namespace {

// poll's timeout in milliseconds, rounded up so that a deadline is not woken for a moment
// early and waited for again.
int PollTimeout(std::optional<std::chrono::steady_clock::duration> Timeout) {
    if (!Timeout) {
        return -1;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*Timeout).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 24 * 3600 * 1000));
}

}  // namespace

TWakeUp::TWakeUp() : FDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (FDescriptor < 0) {
        FError = std::string("cannot make a wake-up descriptor: ") + std::strerror(errno);
    }
}

TWakeUp::~TWakeUp() {
    if (FDescriptor >= 0) {
        ::close(FDescriptor);
    }
}

void TWakeUp::Notify() const noexcept {
    const std::uint64_t one = 1;
    // A full counter already wakes the loop; nothing else can go wrong with an eventfd.
    [[maybe_unused]] const auto written = ::write(FDescriptor, &one, sizeof one);
}

void TWakeUp::WaitFor(std::optional<std::chrono::steady_clock::duration> Timeout) const {
    pollfd wake{FDescriptor, POLLIN, 0};
    if (::poll(&wake, 1, PollTimeout(Timeout)) > 0) {
        Drain();
    }
}

void TWakeUp::Drain() const {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(FDescriptor, &count, sizeof count);
}

}  // namespace kolebnik::console
