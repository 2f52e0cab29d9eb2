#pragma once
// What the parts of one ALSA driver share: the words for its failures, the
// PCMs it holds open, and the peak of its last captured block. The driver
// owns it; its streams and mixers keep a reference, which holds because a
// device of the front keeps its driver alive until the device is gone.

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

struct AlsaShared {
    AlsaFailures failures;
    HeldPcms held;
    CapturePeak peak;
};

}  // namespace kolebnik::alsa
