/*
 * Passes window, message and hook calls on to the registry of the sound context current at the
 * moment of the call. No state is kept here, so a window or hook stays with the registry that took
 * it, even when another context becomes current.
 */
#include "platform/messages.h"

#include "platform/MessageRegistry.h"
#include "platform/SoundContext.h"

namespace kolebnik::platform {
namespace {

// The pointer is borrowed from the context, so callers use it at once and do not store it.
TMessageRegistry* CurrentRegistry() {
    TSoundContext* context = TSoundContext::Current();
    return context == nullptr ? nullptr : &context->Messages();
}

}  // namespace

HWND AllocateHWnd(TWndMethod method) {
    TMessageRegistry* registry = CurrentRegistry();
    return registry == nullptr ? 0 : registry->Allocate(std::move(method));
}

// Reaches the registry current now, which is not the allocating one if the context has changed
// since.
void DeallocateHWnd(HWND window) {
    if (TMessageRegistry* registry = CurrentRegistry()) {
        registry->Deallocate(window);
    }
}

bool PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessageRegistry* registry = CurrentRegistry();
    // False can mean either no context or a Post that returned false; the caller cannot tell
    // which.
    return registry != nullptr && registry->Post(window, msg, wParam, lParam);
}

int DispatchPostedMessages() {
    TMessageRegistry* registry = CurrentRegistry();
    return registry == nullptr ? 0 : registry->Dispatch();
}

void ProcessMessages() {
    if (TMessageRegistry* registry = CurrentRegistry()) {
        registry->Process();
    }
}

void ProcessMessagesOrWait() {
    if (TMessageRegistry* registry = CurrentRegistry()) {
        registry->ProcessOrWait();
    }
}

void SetEventPumpHook(std::function<void()> pump) {
    if (TMessageRegistry* registry = CurrentRegistry()) {
        registry->SetEventPump(std::move(pump));
    }
}

void SetWakeUpHook(std::function<void()> wakeUp) {
    if (TMessageRegistry* registry = CurrentRegistry()) {
        registry->SetWakeUp(std::move(wakeUp));
    }
}

}  // namespace kolebnik::platform
