#pragma once
// The hidden windows of the current sound context (SoundContext.h), for the callers that
// cannot be handed a context: the audio component and the drivers' threads. Each function is
// the registry's operation named beside it (MessageRegistry.h, where they are described) on
// the current context's registry. With no context there are no windows: AllocateHWnd gives 0,
// PostMessageA false, DispatchPostedMessages 0, and the hooks are not kept.

#include <functional>

#include "platform/WindowMessage.h"

namespace kolebnik::platform {

HWND AllocateHWnd(TWndMethod method);                                    // Allocate
void DeallocateHWnd(HWND window);                                        // Deallocate
bool PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);  // Post
void ProcessMessages();                                                  // Process
void ProcessMessagesOrWait();                                            // ProcessOrWait
int DispatchPostedMessages();                                            // Dispatch
void SetEventPumpHook(std::function<void()> pump);                       // SetEventPump
void SetWakeUpHook(std::function<void()> wakeUp);                        // SetWakeUp

}  // namespace kolebnik::platform
