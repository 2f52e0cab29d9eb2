/*
 * Turns termination signals into a flag that a loop can poll. The handler and the object share two
 * file-wide atomics, so a second object alive at the same time would reset the first one's flag
 * and replace its wake-up.
 */
#include "console/TInterruptRequest.h"

#include <atomic>
#include <cerrno>
#include <iterator>

namespace kolebnik::console {
namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> Arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<const TWakeUp*> WakeOnArrival{nullptr};
static_assert(std::atomic<const TWakeUp*>::is_always_lock_free);

extern "C" void NoteInterrupt(int signalNumber) {
    // Notify's write may change errno under the code that the signal interrupted.
    const int savedErrno = errno;
    Arrived.store(true);
    if (const TWakeUp* wake = WakeOnArrival.load()) {
        wake->Notify();
    }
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
    // Last, once this object's handlers are replaced.
    WakeOnArrival.store(nullptr);
}

bool TInterruptRequest::Requested() const {
    return Arrived.load();
}

}  // namespace kolebnik::console
