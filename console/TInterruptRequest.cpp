#include "console/TInterruptRequest.h"

#include <atomic>
#include <cerrno>
#include <iterator>
#include <thread>

namespace kolebnik::console {
namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> Arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<const TWakeUp*> WakeOnArrival{nullptr};
static_assert(std::atomic<const TWakeUp*>::is_always_lock_free);
// Handlers that may be using the wake-up. The signal can run on any thread of the process
// (a capture or worker thread too), while the loop ends and the wake-up goes.
std::atomic<int> HandlersRunning{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteInterrupt(int signalNumber) {
    const int savedErrno = errno;
    HandlersRunning.fetch_add(1);
    // The flag before the notification: a loop that takes the notification then sees it.
    Arrived.store(true);
    if (const TWakeUp* wake = WakeOnArrival.load()) {
        wake->Notify();
    }
    HandlersRunning.fetch_sub(1);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    errno = savedErrno;
}

}  // namespace

TInterruptRequest::TInterruptRequest(const TWakeUp* Wake) {
    Arrived.store(false);
    // Set before the handlers go in, so that the first signal already finds its wake-up.
    WakeOnArrival.store(Wake);
    struct sigaction action = {};
    action.sa_handler = &NoteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
        ::sigaction(kSignals[k], &action, &FPrevious[k]);
    }
}

TInterruptRequest::~TInterruptRequest() {
    for (std::size_t k = 0; k < std::size(kSignals); ++k) {
        ::sigaction(kSignals[k], &FPrevious[k], nullptr);
    }
    WakeOnArrival.store(nullptr);
    // A handler that took the wake-up before it was cleared is done with it before it goes. On
    // this very thread a handler runs to its end before the loop goes on, so it cannot wait.
    while (HandlersRunning.load() != 0) {
        std::this_thread::yield();
    }
}

bool TInterruptRequest::Requested() const {
    return Arrived.load();
}

}  // namespace kolebnik::console
