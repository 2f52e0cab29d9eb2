#include "platform/mm/DriverCall.h"

#include <atomic>
#include <utility>

namespace kolebnik::mm::front {
namespace {

// The process's, not a sound context's: it counts threads that may outlive
// every context, until the process ends (the atomic needs no destruction).
std::atomic<int> leftBehind{0};

}  // namespace

LeftBehind::LeftBehind() {
    ++leftBehind;
}

// The count passes to the new object, so that only one of the two destructors takes it back.
LeftBehind::LeftBehind(LeftBehind&& other) noexcept
    : counted_(std::exchange(other.counted_, false)) {}

LeftBehind::~LeftBehind() {
    if (counted_) {
        --leftBehind;
    }
}

DriverCall::DriverCall(std::function<MMRESULT()> call) : state_(std::make_shared<State>()) {
    // Detached: a call that never returns must not hold up whoever waits
    // for it within a bound, nor the end of the program.
    std::thread([state = state_, call = std::move(call)] {
        const MMRESULT result = call();
        {
            const std::lock_guard lock(state->mutex);
            state->result = result;
            // Under the same lock as the result: GiveUp either finds the result and counts
            // nothing, or has its count taken back here.
            state->givenUp.reset();
        }
        state->returned.notify_all();
    }).detach();
}

void DriverCall::GiveUp() {
    const std::lock_guard lock(state_->mutex);
    if (!state_->result && !state_->givenUp) {
        state_->givenUp.emplace();
    }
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

void GivenUpCall::Keep(std::shared_ptr<DriverCall> call) {
    const std::lock_guard lock(mutex_);
    call_ = std::move(call);
}

bool GivenUpCall::StillRuns() {
    std::shared_ptr<DriverCall> call;
    {
        const std::lock_guard lock(mutex_);
        call = call_;
    }
    if (!call) {
        return false;
    }
    // A bound of 0 only asks whether the result is there. It is asked without mutex_, on a copy
    // that keeps the call alive.
    if (!call->WaitFor(std::chrono::milliseconds(0))) {
        return true;
    }
    const std::lock_guard lock(mutex_);
    // Keep may have stored a newer call meanwhile, which must stay.
    if (call_ == call) {
        call_.reset();
    }
    return false;
}

void GivenUpCall::Forget() {
    const std::lock_guard lock(mutex_);
    call_.reset();
}

}  // namespace kolebnik::mm::front

namespace kolebnik::mm {

bool DriverCallsLeftBehind() {
    return front::leftBehind > 0;
}

}  // namespace kolebnik::mm
