#pragma once
// What the parts of one ALSA driver share: the words for its failures, the
// PCMs it holds open, the peak of its last captured block, and whether
// ALSA's configuration is to be read again. The driver
// owns it; its streams and mixers keep a reference, which holds because a
// device of the front keeps its driver alive until the device is gone.

#include <alsa/asoundlib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "platform/alsa/AlsaCall.h"
#include "platform/alsa/CapturePeak.h"

namespace kolebnik::alsa {

// The names of the PCMs open now, each as often as it is open.
class HeldPcms {
  public:
    // Any thread.
    void Add(const std::string& device) {
        const std::lock_guard lock(mutex_);
        names_.insert(device);
    }
    void Remove(const std::string& device) {
        const std::lock_guard lock(mutex_);
        names_.erase(names_.find(device));
    }
    bool Contains(const std::string& device) const {
        const std::lock_guard lock(mutex_);
        return names_.contains(device);
    }

  private:
    mutable std::mutex mutex_;
    std::multiset<std::string> names_;
};

// ALSA reads its configuration once and keeps it for the process, and the
// configuration depends on the system as it stood then: the stock one names
// the sound server's plugin as "default" only when a server answered. A
// meter started before its sound server would never find it. So whenever the
// device lists are to be made afresh (an open failed, or a user asked for
// the devices as they are now) the next listing or open reads the
// configuration again. ALSA keeps the tree it hands to an open until that
// open is done, and a device copies what it needs, so a device open on
// another thread meanwhile is not touched.
class AlsaConfiguration {
  public:
    // Any thread, never waits.
    void Forget() { stale_ = true; }
    // Any thread, before a device is listed or opened.
    void Refresh() {
        if (stale_.exchange(false)) {
            snd_config_update_free_global();
        }
    }

  private:
    std::atomic<bool> stale_{false};
};

struct AlsaShared {
    AlsaFailures failures;
    HeldPcms held;
    AlsaConfiguration configuration;
    CapturePeak peak;
};

}  // namespace kolebnik::alsa
