#include "platform/alsa/AlsaMixerDevice.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

namespace kolebnik::alsa {
namespace {

// The longest the watcher sleeps without an event: a server that died is found within it.
constexpr int kLossCheckMs = 1000;
// The shortest time between two rounds of the watcher: a descriptor that a plugin leaves
// readable costs fifty rounds a second, not a spinning thread.
constexpr auto kShortestRound = std::chrono::milliseconds(20);

constexpr mm::DWORD kLineActive = 0x00000001;
constexpr mm::DWORD kLineSource = 0x80000000;
constexpr mm::DWORD kControlUniform = 0x00000001;
constexpr std::int32_t kPeakMax = 32768;

mm::DWORD ControlType(ControlKind kind) {
    switch (kind) {
        case ControlKind::Volume:
            return mm::MIXERCONTROL_CONTROLTYPE_VOLUME;
        case ControlKind::Mute:
            return mm::MIXERCONTROL_CONTROLTYPE_MUTE;
        case ControlKind::Peak:
            return mm::MIXERCONTROL_CONTROLTYPE_PEAKMETER;
    }
    return 0;
}

const char* ControlSuffix(ControlKind kind) {
    switch (kind) {
        case ControlKind::Volume:
            return " Volume";
        case ControlKind::Mute:
            return " Mute";
        case ControlKind::Peak:
            return " Peak";
    }
    return "";
}

void FillLine(const MixerLineEntry& entry, mm::MIXERLINEA& line) {
    line.dwDestination = entry.destination;
    if (entry.source) {
        line.dwSource = *entry.source;
    }
    line.dwLineID = entry.id;
    line.fdwLine = kLineActive | (entry.source ? kLineSource : 0);
    line.dwUser = 0;
    line.dwComponentType = entry.componentType;
    line.cChannels = entry.channels;
    line.cConnections = entry.connections;
    line.cControls = static_cast<mm::DWORD>(entry.controls.size());
    CopyName(line.szShortName, entry.name);
    CopyName(line.szName, entry.name);
}

void FillControl(const MixerLineEntry& line, const MixerControlEntry& entry,
                 mm::MIXERCONTROLA& control) {
    control = {};
    control.cbStruct = sizeof(mm::MIXERCONTROLA);
    control.dwControlID = entry.id;
    control.dwControlType = ControlType(entry.kind);
    control.fdwControl = entry.kind == ControlKind::Mute ? kControlUniform : 0;
    const std::string name = line.label + ControlSuffix(entry.kind);
    CopyName(control.szShortName, name);
    CopyName(control.szName, name);
    switch (entry.kind) {
        case ControlKind::Volume:
            control.lMaximum = 65535;
            control.cSteps = line.volumeSteps;
            break;
        case ControlKind::Mute:
            control.lMaximum = 1;
            break;
        case ControlKind::Peak:
            control.lMaximum = kPeakMax;
            break;
    }
}

void ReadPeak(const CapturePeak& source, std::span<mm::DWORD> values) {
    const CapturePeakValues peak = source.Last();
    const std::int32_t channels[] = {peak.left, peak.right};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<mm::DWORD>(channels[i]);
    }
}

}  // namespace

AlsaMixerDevice::AlsaMixerDevice(std::unique_ptr<AlsaMixerControls> controls, mm::MixerPort& port,
                                 const CapturePeak& peak)
    : map_(controls->Map()), port_(port), peak_(peak), controls_(std::move(controls)) {
    // What is there at open is the baseline, not a change.
    TakeChanges();
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watcher_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
}

AlsaMixerDevice::~AlsaMixerDevice() {
    Close();
}

// The front passes MIXER_GETLINEINFOF_DESTINATION or _SOURCE only.
mm::MMRESULT AlsaMixerDevice::GetLineInfo(mm::MIXERLINEA& line, mm::DWORD flags) {
    const MixerLineEntry* entry = flags == mm::MIXER_GETLINEINFOF_SOURCE
                                      ? map_.Source(line.dwDestination, line.dwSource)
                                      : map_.Destination(line.dwDestination);
    if (entry == nullptr) {
        return mm::MIXERR_INVALLINE;
    }
    FillLine(*entry, line);
    return mm::MMSYSERR_NOERROR;
}

// The front passes MIXER_GETLINECONTROLSF_ALL only.
mm::MMRESULT AlsaMixerDevice::GetLineControls(mm::MIXERLINECONTROLSA& controls,
                                              mm::DWORD /*flags*/) {
    const MixerLineEntry* line = map_.Line(controls.dwLineID);
    if (line == nullptr) {
        return mm::MIXERR_INVALLINE;
    }
    if (controls.cControls != line->controls.size()) {
        return mm::MMSYSERR_INVALPARAM;
    }
    for (std::size_t i = 0; i < line->controls.size(); ++i) {
        FillControl(*line, line->controls[i], controls.pamxctrl[i]);
    }
    return mm::MMSYSERR_NOERROR;
}

// The front passes MIXER_GETCONTROLDETAILSF_VALUE only.
mm::MMRESULT AlsaMixerDevice::GetControlDetails(mm::MIXERCONTROLDETAILS& details,
                                                mm::DWORD /*flags*/) {
    const auto place = map_.Control(details.dwControlID);
    if (const auto result = CheckDetails(place, details)) {
        return result;
    }
    const std::span values(static_cast<mm::DWORD*>(details.paDetails), details.cChannels);
    if (place.control->kind == ControlKind::Peak) {
        ReadPeak(peak_, values);
        return mm::MMSYSERR_NOERROR;
    }
    const std::lock_guard lock(mixerMutex_);
    if (!controls_) {
        return mm::MMSYSERR_INVALHANDLE;
    }
    const auto refreshed = controls_->Refresh();
    WakeWatcher();
    return refreshed != mm::MMSYSERR_NOERROR ? refreshed : controls_->Read(place, values);
}

// The front passes MIXER_SETCONTROLDETAILSF_VALUE only.
mm::MMRESULT AlsaMixerDevice::SetControlDetails(mm::MIXERCONTROLDETAILS& details,
                                                mm::DWORD /*flags*/) {
    const auto place = map_.Control(details.dwControlID);
    if (const auto result = CheckDetails(place, details)) {
        return result;
    }
    const std::span values(static_cast<const mm::DWORD*>(details.paDetails), details.cChannels);
    const std::lock_guard lock(mixerMutex_);
    if (!controls_) {
        return mm::MMSYSERR_INVALHANDLE;
    }
    const auto written = controls_->Write(place, values);
    WakeWatcher();
    return written;
}

void AlsaMixerDevice::WakeWatcher() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void AlsaMixerDevice::Close() {
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
    // Callers wake the watcher under the lock, and only while the controls are there.
    const std::lock_guard lock(mixerMutex_);
    controls_.reset();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

// One value per channel asked for: 1 (the same for every channel) or the
// line's own count. The front has checked the value buffer itself.
mm::MMRESULT AlsaMixerDevice::CheckDetails(const AlsaMixerMap::ControlPlace& place,
                                           const mm::MIXERCONTROLDETAILS& details) {
    if (place.control == nullptr) {
        return mm::MIXERR_INVALCONTROL;
    }
    const bool channelsFit = details.cChannels == 1 || details.cChannels == place.line->channels;
    if (!channelsFit || details.cMultipleItems != 0) {
        return mm::MMSYSERR_INVALPARAM;
    }
    return mm::MMSYSERR_NOERROR;
}

// Waits for the mixer's descriptors or the stop, then takes in what came. The descriptors are
// polled without the mixer's lock: only reading them takes the events, and that is done under
// it.
void AlsaMixerDevice::Watch(std::stop_token stop) {
    std::vector<pollfd> descriptors;
    {
        const std::lock_guard lock(mixerMutex_);
        descriptors = controls_->PollDescriptors();
    }
    descriptors.push_back({wakeFd_, POLLIN, 0});
    const std::stop_callback wake(stop, [this] { WakeWatcher(); });
    while (!stop.stop_requested()) {
        ::poll(descriptors.data(), descriptors.size(), kLossCheckMs);
        if (stop.stop_requested()) {
            return;
        }
        std::uint64_t wakes = 0;
        [[maybe_unused]] const auto read = ::read(wakeFd_, &wakes, sizeof wakes);
        std::optional<std::vector<mm::DWORD>> changed;
        {
            const std::lock_guard lock(mixerMutex_);
            changed = TakeChanges();
        }
        // Outside the lock: the port may call back into this device. A device
        // whose events can no longer be read (its server died) has no more to
        // tell than that.
        if (!changed) {
            port_.DeviceLost();
            return;
        }
        for (const mm::DWORD controlId : *changed) {
            port_.ControlChanged(controlId);
        }
        if (!stop.stop_requested()) {
            std::this_thread::sleep_for(kShortestRound);
        }
    }
}

std::optional<std::vector<mm::DWORD>> AlsaMixerDevice::TakeChanges() {
    std::vector<mm::DWORD> changed;
    if (controls_->Refresh() != mm::MMSYSERR_NOERROR) {
        return std::nullopt;
    }
    for (const auto& line : map_.Lines()) {
        for (const auto& control : line.controls) {
            if (control.kind == ControlKind::Peak) {
                continue;
            }
            Values values{};
            const std::span channels(values.data(), line.channels);
            if (controls_->Read({&line, &control}, channels) != mm::MMSYSERR_NOERROR) {
                continue;
            }
            if (auto& seen = lastSeen_[control.id]; seen != values) {
                seen = values;
                changed.push_back(control.id);
            }
        }
    }
    return changed;
}

}  // namespace kolebnik::alsa
