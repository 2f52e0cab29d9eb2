#pragma once
// One open handle of a simulated mixer: answers from the driver's current
// description of the mixer and passes control changes to the front.

#include <atomic>

#include "platform/mm/Driver.h"
#include "platform/sim/DriverSide.h"

namespace kolebnik::sim {

class SimMixerDevice final : public mm::MixerDevice {
  public:
    SimMixerDevice(DriverSide& driver, mm::UINT mixerId, mm::MixerPort& port);
    ~SimMixerDevice() override;
    SimMixerDevice(const SimMixerDevice&) = delete;
    SimMixerDevice& operator=(const SimMixerDevice&) = delete;

    mm::MMRESULT GetLineInfo(mm::MIXERLINEA& line, mm::DWORD flags) override;
    mm::MMRESULT GetLineControls(mm::MIXERLINECONTROLSA& controls, mm::DWORD flags) override;
    mm::MMRESULT GetControlDetails(mm::MIXERCONTROLDETAILS& details, mm::DWORD flags) override;
    mm::MMRESULT SetControlDetails(mm::MIXERCONTROLDETAILS& details, mm::DWORD flags) override;
    void Close() override;

    mm::UINT MixerId() const { return mixerId_; }
    // Called by the driver with its handle list locked.
    void Notify(mm::DWORD controlId) {
        if (!lost_) {
            port_.ControlChanged(controlId);
        }
    }
    // Called by the driver with its handle list locked: the device went away
    // for good, as far as this handle goes.
    void Lose() {
        if (!lost_.exchange(true)) {
            port_.DeviceLost();
        }
    }

  private:
    // SIMERR_DISCONNECTED once lost, else the fault injected for `op`.
    mm::MMRESULT LossOrFault(Op op) const;

    std::atomic<bool> lost_{false};
    DriverSide& driver_;
    const mm::UINT mixerId_;
    mm::MixerPort& port_;
};

}  // namespace kolebnik::sim
