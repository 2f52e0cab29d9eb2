#pragma once
// What the front keeps between calls, for one sound context
// (platform/SoundContext.h): the installed driver, its last counts, the call
// that was given up, and the open wave devices and mixers.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/mm/Driver.h"
#include "platform/mm/DriverCall.h"
#include "platform/mm/Registry.h"
#include "platform/mm/mm.h"

namespace kolebnik::mm {

struct WaveInHandle;
struct WaveOutHandle;
struct MixerHandle;

namespace front {

class FrontState {
  public:
    // UI thread, while no device of the previous driver is open.
    void InstallDriver(std::shared_ptr<Driver> driver);
    // Any thread.
    std::shared_ptr<Driver> InstalledDriver();

    // The driver's last answer to each count, for the calls it does not answer.
    std::atomic<UINT>& LastCount(DeviceKind kind) { return lastCounts_[static_cast<int>(kind)]; }
    GivenUpCall& GivenUp() { return givenUp_; }

    HandleRegistry<WaveInHandle>& WaveIns() { return waveIns_; }
    HandleRegistry<WaveOutHandle>& WaveOuts() { return waveOuts_; }
    HandleRegistry<MixerHandle>& Mixers() { return mixers_; }

  private:
    std::mutex driverMutex_;
    std::shared_ptr<Driver> driver_;
    std::atomic<UINT> lastCounts_[3] = {0, 0, 0};
    GivenUpCall givenUp_;
    // Last, so that the devices still open close before the driver goes.
    HandleRegistry<WaveInHandle> waveIns_;
    HandleRegistry<WaveOutHandle> waveOuts_;
    HandleRegistry<MixerHandle> mixers_;
};

// Any thread: the current context's front; nullptr when no context lives.
FrontState* CurrentFront();

}  // namespace front
}  // namespace kolebnik::mm
