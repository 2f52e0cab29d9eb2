#pragma once
// Ctrl+C (SIGINT), SIGTERM and SIGHUP as a request to end a measurement: the handler only
// sets a flag, which the measuring loop reads between lines, and wakes the loop, so that it
// stops the recorder and ends cleanly. After the first signal the default actions are back, so a
// second one ends a run whose shutdown hangs.

#include <signal.h>

#include <iterator>

#include "console/TWakeUp.h"

namespace kolebnik::console {

class TInterruptRequest {
  public:
    // Main thread, one at a time: installs the handlers, which notify Wake (when given; it
    // outlives this object); the destructor puts back the actions that were there before.
    explicit TInterruptRequest(const TWakeUp* Wake = nullptr);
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
