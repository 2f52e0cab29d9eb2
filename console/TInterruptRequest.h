#pragma once
// Ctrl+C (SIGINT), SIGTERM and SIGHUP as a request to end a measurement: the handler only
// sets a flag, which the measuring loop reads between lines, so that it stops the recorder
// and ends cleanly. After the first signal the default actions are back, so a second one
// ends a run whose shutdown hangs.

#include <signal.h>

#include <iterator>

namespace kolebnik::console {

class TInterruptRequest {
  public:
    // Main thread, one at a time: installs the handlers; the destructor puts back the
    // actions that were there before.
    TInterruptRequest();
    ~TInterruptRequest();
    TInterruptRequest(const TInterruptRequest&) = delete;
    TInterruptRequest& operator=(const TInterruptRequest&) = delete;

    // Any thread: one of the signals arrived since construction.
    bool Requested() const;

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction FPrevious[std::size(kSignals)] = {};
};

}  // namespace kolebnik::console
