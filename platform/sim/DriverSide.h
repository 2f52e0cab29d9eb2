#pragma once
// What a simulated device asks of the driver that opened it: the driver
// keeps what its devices share (the faults to inject and the calls to hold,
// the input signals, what was played, the mixers' descriptions, the peak of
// the last captured block) and which of them are open.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"
#include "platform/sim/Signal.h"
#include "platform/sim/SignalGenerator.h"
#include "platform/sim/SimMixer.h"

namespace kolebnik::sim {

enum class Op {
    WaveInOpen,
    WaveInPrepare,
    WaveInUnprepare,
    WaveInAddBuffer,
    WaveInStart,
    WaveInStop,
    WaveInReset,
    WaveInClose,
    WaveInCaps,
    WaveOutOpen,
    WaveOutPrepare,
    WaveOutUnprepare,
    WaveOutWrite,
    WaveOutReset,
    WaveOutClose,
    WaveOutCaps,
    WaveOutGetVolume,
    WaveOutSetVolume,
    MixerCaps,
    MixerOpen,
    MixerGetLineInfo,
    MixerGetLineControls,
    MixerGetControlDetails,
    MixerSetControlDetails,
    MixerClose,
    // Any of the three counts; it can be held, not failed.
    DeviceCount,
};

enum class Clock { Manual, RealTime, AsFastAsBuffersReturn };

// The first code of the driver's own error codes; their text names the
// simulated device.
inline constexpr mm::MMRESULT SIMERR_FAULT = mm::MMSYSERR_DRIVERBASE + 1;
// What every request to a device that went away gets.
inline constexpr mm::MMRESULT SIMERR_DISCONNECTED = mm::MMSYSERR_DRIVERBASE + 2;

// These lock the driver's state briefly and never call a port (a held call
// waits without the lock).
class DriverSide {
  public:
    // Waits, when `op` is to be held, until the test releases it.
    virtual void WaitIfHeld(Op op) = 0;
    // As WaitIfHeld, then the fault due for `op`, if any; 0 otherwise.
    virtual mm::MMRESULT TakeFault(Op op) = 0;
    // The fault due for `op`, if any; otherwise runs `act` and succeeds.
    template <typename Act>
    mm::MMRESULT UnlessFault(Op op, Act act) {
        if (const mm::MMRESULT fault = TakeFault(op)) {
            return fault;
        }
        act();
        return mm::MMSYSERR_NOERROR;
    }

    // Left and right, as the test set them last.
    virtual std::pair<Signal, Signal> InputSignals() const = 0;
    virtual void PublishPeak(Peak peak) = 0;
    virtual void RecordPlayed(const std::uint8_t* data, std::size_t bytes) = 0;

    // The device is closed: the driver no longer counts it open.
    virtual void InputClosed(const mm::WaveInStream* stream) = 0;
    virtual void OutputClosed(const mm::WaveOutStream* stream) = 0;
    virtual void MixerClosed(const mm::MixerDevice* device) = 0;

    // Runs `read` on mixer `mixerId`'s description under the driver's lock
    // and returns its result; MMSYSERR_INVALHANDLE once the mixer is gone.
    virtual mm::MMRESULT WithMixer(
        mm::UINT mixerId, const std::function<mm::MMRESULT(const SimMixer&)>& read) const = 0;
    // The values a client reads; only from within WithMixer's `read`.
    virtual std::vector<mm::DWORD> LiveValues(const SimControl& control) const = 0;
    // A client's write of a control (one value per channel, or one for all):
    // stored, and every open handle of the mixer told, when a value changed.
    virtual mm::MMRESULT WriteControl(mm::UINT mixerId, mm::DWORD controlId,
                                      std::vector<mm::DWORD> values) = 0;

  protected:
    ~DriverSide() = default;
};

}  // namespace kolebnik::sim
