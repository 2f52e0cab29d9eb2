#include "platform/mm/DriverCall.h"

namespace kolebnik::mm::front {
namespace {

std::mutex givenUpMutex;
// The latest call that was given up, until it has returned.
std::shared_ptr<DriverCall> givenUp;

}  // namespace

DriverCall::DriverCall(std::function<MMRESULT()> call) : state_(std::make_shared<State>()) {
    // Detached: a call that never returns must not hold up whoever waits
    // for it within a bound, nor the end of the program.
    std::thread([state = state_, call = std::move(call)] {
        const MMRESULT result = call();
        {
            const std::lock_guard lock(state->mutex);
            state->result = result;
        }
        state->returned.notify_all();
    }).detach();
}

std::optional<MMRESULT> DriverCall::WaitFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(state_->mutex);
    state_->returned.wait_for(lock, bound, [this] { return state_->result.has_value(); });
    return state_->result;
}

void DriverCall::Wait() {
    std::unique_lock lock(state_->mutex);
    state_->returned.wait(lock, [this] { return state_->result.has_value(); });
}

bool DriverNotResponding() {
    std::shared_ptr<DriverCall> call;
    {
        const std::lock_guard lock(givenUpMutex);
        call = givenUp;
    }
    if (!call) {
        return false;
    }
    if (!call->WaitFor(std::chrono::milliseconds(0))) {
        return true;
    }
    const std::lock_guard lock(givenUpMutex);
    if (givenUp == call) {
        givenUp.reset();
    }
    return false;
}

std::optional<MMRESULT> AwaitWithinBound(const std::shared_ptr<DriverCall>& call) {
    const auto bound = DriverNotResponding() ? kNotRespondingGrace : kDriverCallBound;
    if (const auto result = call->WaitFor(bound)) {
        return result;
    }
    const std::lock_guard lock(givenUpMutex);
    givenUp = call;
    return std::nullopt;
}

MMRESULT CallWithinBound(std::function<MMRESULT()> call) {
    if (DriverNotResponding()) {
        return MMSYSERR_NOTRESPONDING;
    }
    auto running = std::make_shared<DriverCall>(std::move(call));
    return AwaitWithinBound(running).value_or(MMSYSERR_NOTRESPONDING);
}

void ForgetGivenUpCalls() {
    const std::lock_guard lock(givenUpMutex);
    givenUp.reset();
}

}  // namespace kolebnik::mm::front
