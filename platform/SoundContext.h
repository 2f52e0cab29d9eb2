#pragma once
// Everything the sound front and the hidden windows keep between calls: the
// installed driver, the open devices and mixers, the driver calls that were
// given up, the windows with their posted messages and the toolkit's hooks.
// A context has an explicit lifetime: the program makes one at its start,
// each test one of its own, and what a context held goes with it.
//
// The front's functions (waveInOpen, PostMessageA, ...) keep the signatures
// the audio component calls and are called from driver threads as well, so
// they cannot be handed a context: they reach the current one, the context
// made last of those alive. Contexts end in the reverse order they were made
// in; the one made before is then current again. Nothing else of the sound
// path is kept process-wide.

#include <memory>

namespace kolebnik::mm::front {
class FrontState;
}

namespace kolebnik::platform {

class TMessageRegistry;

class TSoundContext {
  public:
    // UI thread. Becomes the current context.
    TSoundContext();
    // UI thread, once the devices' users are gone (the component closes its
    // devices first). Closes what is still open, drops the driver, then the
    // windows and their messages; the context made before is current again.
    ~TSoundContext();
    TSoundContext(const TSoundContext&) = delete;
    TSoundContext& operator=(const TSoundContext&) = delete;

    // Any thread: the current context; nullptr when none is alive.
    static TSoundContext* Current();

    TMessageRegistry& Messages() { return *FMessages; }
    // The registry as a device keeps it, beyond the context when need be.
    std::shared_ptr<TMessageRegistry> SharedMessages() { return FMessages; }
    mm::front::FrontState& Front() { return *FFront; }

  private:
    TSoundContext* FPrevious;
    // Before the front: a device's thread may post while the front closes it.
    std::shared_ptr<TMessageRegistry> FMessages;
    std::unique_ptr<mm::front::FrontState> FFront;
};

}  // namespace kolebnik::platform
