#include "platform/mm/DriverCall.h"

#include <thread>

namespace kolebnik::mm::front {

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

}  // namespace kolebnik::mm::front
