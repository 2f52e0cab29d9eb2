#pragma once
// Driver calls within a bound, for the current sound context's front.
//
// A server that does not answer one call answers none: while a call that was
// given up still runs, the front treats the driver as not responding. Calls
// that need an answer (counts, capabilities, opens, mixer controls, volumes)
// then fail at once, and a reset or close, which lets its device go rather
// than fail, waits only a short grace. A frozen server so costs a caller one
// bound, not one per call.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/mm/DriverCall.h"
#include "platform/mm/mm.h"

namespace kolebnik::mm::front {

// Any thread: the call's result, waiting the bound (the grace while the
// driver is not responding). Past it, the call is given up, and the driver
// counts as not responding until the call has returned.
std::optional<MMRESULT> AwaitWithinBound(const std::shared_ptr<DriverCall>& call);

// Any thread: whether a call that was given up still runs.
bool DriverNotResponding();

// Any thread: runs `call` within the bound; MMSYSERR_NOTRESPONDING when it
// is given up or the driver is not responding (then it does not start). What
// the call uses must be its own: it may outlive the caller.
MMRESULT CallWithinBound(std::function<MMRESULT()> call);

// As CallWithinBound for a call that reads or writes `data`: the call works
// on a copy, which comes back to `data` only when the call returned in time.
template <typename Data, typename Call>
MMRESULT CallOnCopy(Data& data, Call call) {
    auto copy = std::make_shared<Data>(data);
    const MMRESULT result = CallWithinBound([copy, call] { return call(*copy); });
    if (result != MMSYSERR_NOTRESPONDING) {
        data = *copy;
    }
    return result;
}

// As CallWithinBound for a call that opens into `item` (a handle the driver
// fills and calls back). Past the bound, `item` waits on a thread of its own
// for the call and is then destroyed, which closes what the call opened.
template <typename Item, typename Open>
MMRESULT OpenWithinBound(std::unique_ptr<Item>& item, Open open) {
    if (DriverNotResponding()) {
        return MMSYSERR_NOTRESPONDING;
    }
    auto call =
        std::make_shared<DriverCall>([opening = item.get(), open] { return open(*opening); });
    if (const auto result = AwaitWithinBound(call)) {
        return *result;
    }
    DestroyOnceReturned(call, std::move(item));
    return MMSYSERR_NOTRESPONDING;
}

}  // namespace kolebnik::mm::front
