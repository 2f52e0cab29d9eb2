#pragma once
// An open ALSA mixer behind the sound front. A watcher thread sleeps on the
// mixer's poll descriptors, takes in ALSA's change events when they come (and
// once a second all the same, which finds a sound server that died without a
// word) and tells the port of each volume or mute control whose value differs
// from what it saw last; peak meters are not reported.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/alsa/AlsaMixerControls.h"
#include "platform/alsa/CapturePeak.h"
#include "platform/mm/Driver.h"

namespace kolebnik::alsa {

class AlsaMixerDevice final : public mm::MixerDevice {
  public:
    // UI thread. Starts watching at once; the port must outlive Close, the
    // peak meters' source the device.
    AlsaMixerDevice(std::unique_ptr<AlsaMixerControls> controls, mm::MixerPort& port,
                    const CapturePeak& peak);
    // UI thread. Closes when Close has not been called.
    ~AlsaMixerDevice() override;

    // Any thread: the layout never changes while the device is open.
    mm::MMRESULT GetLineInfo(mm::MIXERLINEA& line, mm::DWORD flags) override;
    mm::MMRESULT GetLineControls(mm::MIXERLINECONTROLSA& controls, mm::DWORD flags) override;
    // Any thread; a peak meter is read without waiting for the watcher, so the
    // capture thread may read it from its callback.
    mm::MMRESULT GetControlDetails(mm::MIXERCONTROLDETAILS& details, mm::DWORD flags) override;
    // Any thread, not from a driver callback.
    mm::MMRESULT SetControlDetails(mm::MIXERCONTROLDETAILS& details, mm::DWORD flags) override;
    // UI thread. Stops and joins the watcher; no port call comes afterwards.
    void Close() override;

  private:
    using Values = std::array<mm::DWORD, 2>;

    static mm::MMRESULT CheckDetails(const AlsaMixerMap::ControlPlace& place,
                                     const mm::MIXERCONTROLDETAILS& details);
    void Watch(std::stop_token stop);
    // Any thread.
    void WakeWatcher();
    // Under mixerMutex_: the watched controls whose values changed since the
    // last call; nullopt once the device no longer answers.
    std::optional<std::vector<mm::DWORD>> TakeChanges();

    // A copy: the layout outlives the ALSA handle, which Close releases.
    const AlsaMixerMap map_;
    mm::MixerPort& port_;
    const CapturePeak& peak_;
    // Guards the ALSA mixer handle inside controls_ between the watcher and
    // the callers.
    std::mutex mixerMutex_;
    std::unique_ptr<AlsaMixerControls> controls_;
    // Watcher only (and the constructor before the watcher starts).
    std::map<mm::DWORD, Values> lastSeen_;
    // Written to end the watcher's wait: to stop it, or to have it look at
    // once after a caller took in events or wrote a value (which leaves the
    // mixer's own descriptors quiet). Closed with the device.
    int wakeFd_ = -1;
    std::jthread watcher_;
};

}  // namespace kolebnik::alsa
