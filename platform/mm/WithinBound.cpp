/*
 * Waits a limited time for a driver call and hands one that overruns to the front's GivenUp(),
 * which later calls consult before they wait or start.
 */
#include "platform/mm/WithinBound.h"

#include <utility>

#include "platform/mm/FrontState.h"

namespace kolebnik::mm::front {

bool DriverNotResponding() {
    FrontState* front = CurrentFront();
    return front != nullptr && front->GivenUp().StillRuns();
}

std::optional<MMRESULT> AwaitWithinBound(const std::shared_ptr<DriverCall>& call) {
    const auto bound = DriverNotResponding() ? kNotRespondingGrace : kDriverCallBound;
    if (const auto result = call->WaitFor(bound)) {
        return result;
    }
    call->GiveUp();
    // With no current front nothing is kept, so later calls still get the full bound.
    if (FrontState* front = CurrentFront()) {
        front->GivenUp().Keep(call);
    }
    return std::nullopt;
}

MMRESULT CallWithinBound(std::function<MMRESULT()> call) {
    if (DriverNotResponding()) {
        return MMSYSERR_NOTRESPONDING;
    }
    auto running = std::make_shared<DriverCall>(std::move(call));
    // Only an empty result is replaced; the driver's own error codes pass through.
    return AwaitWithinBound(running).value_or(MMSYSERR_NOTRESPONDING);
}

}  // namespace kolebnik::mm::front
