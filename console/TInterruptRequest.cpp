#include "console/TInterruptRequest.h"

#include <atomic>
#include <iterator>

namespace kolebnik::console {
namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> Arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void NoteInterrupt(int signalNumber) {
    Arrived.store(true);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
}

}  // namespace

TInterruptRequest::TInterruptRequest() {
    Arrived.store(false);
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
}

bool TInterruptRequest::Requested() const {
    return Arrived.load();
}

}  // namespace kolebnik::console
