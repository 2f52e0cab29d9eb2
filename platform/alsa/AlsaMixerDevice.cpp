#include "platform/alsa/AlsaMixerDevice.h"

#include <chrono>
#include <span>

namespace kolebnik::alsa {
namespace {

constexpr auto kWatchPeriod = std::chrono::milliseconds(100);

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
    if (const auto result = controls_->Refresh()) {
        return result;
    }
    return controls_->Read(place, values);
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
    return controls_->Write(place, values);
}

void AlsaMixerDevice::Close() {
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
    const std::lock_guard lock(mixerMutex_);
    controls_.reset();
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

void AlsaMixerDevice::Watch(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(sleepMutex_);
            sleep_.wait_for(lock, stop, kWatchPeriod, [] { return false; });
        }
        if (stop.stop_requested()) {
            return;
        }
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
