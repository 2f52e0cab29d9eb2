#include "platform/alsa/AlsaMixer.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/alsa/AlsaCall.h"
#include "platform/alsa/AlsaMixerControls.h"
#include "platform/alsa/AlsaMixerDevice.h"

namespace kolebnik::alsa {
namespace {

std::string CardDevice(int card) {
    return "hw:" + std::to_string(card);
}

// "default", then every card, as far as each opens now.
std::vector<std::string> MixerDeviceNames() {
    std::vector<std::string> candidates{"default"};
    int card = -1;
    while (Check(snd_card_next(&card), "cards", "listing the cards") >= 0 && card >= 0) {
        candidates.push_back(CardDevice(card));
    }
    std::vector<std::string> names;
    for (auto& device : candidates) {
        std::unique_ptr<AlsaMixerControls> controls;
        if (AlsaMixerControls::Open(device, controls) == mm::MMSYSERR_NOERROR) {
            names.push_back(std::move(device));
        }
    }
    return names;
}

mm::MMRESULT OpenControls(mm::UINT mixerId, std::unique_ptr<AlsaMixerControls>& controls) {
    const auto names = MixerDeviceNames();
    if (mixerId >= names.size()) {
        return mm::MMSYSERR_BADDEVICEID;
    }
    return AlsaMixerControls::Open(names[mixerId], controls);
}

// Opens the mixer and finds the volume control of the playback destination's
// own line.
mm::MMRESULT OpenPlaybackVolume(mm::UINT mixerId, std::unique_ptr<AlsaMixerControls>& controls,
                                AlsaMixerMap::ControlPlace& place) {
    if (const auto result = OpenControls(mixerId, controls)) {
        return result;
    }
    const MixerLineEntry* line = controls->Map().Destination(0);
    if (line == nullptr) {
        return mm::MMSYSERR_NOTSUPPORTED;
    }
    const auto volume = std::find_if(
        line->controls.begin(), line->controls.end(),
        [](const MixerControlEntry& control) { return control.kind == ControlKind::Volume; });
    if (volume == line->controls.end()) {
        return mm::MMSYSERR_NOTSUPPORTED;
    }
    place = {line, &*volume};
    return mm::MMSYSERR_NOERROR;
}

}  // namespace

mm::UINT MixerDeviceCount() {
    return static_cast<mm::UINT>(MixerDeviceNames().size());
}

mm::MMRESULT MixerCaps(mm::UINT mixerId, mm::MIXERCAPSA& caps) {
    std::unique_ptr<AlsaMixerControls> controls;
    if (const auto result = OpenControls(mixerId, controls)) {
        return result;
    }
    caps = {};
    CopyName(caps.szPname, controls->CardName());
    caps.cDestinations = controls->Map().DestinationCount();
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT OpenMixer(mm::UINT mixerId, mm::MixerPort& port,
                       std::unique_ptr<mm::MixerDevice>& mixer) {
    std::unique_ptr<AlsaMixerControls> controls;
    if (const auto result = OpenControls(mixerId, controls)) {
        return result;
    }
    mixer = std::make_unique<AlsaMixerDevice>(std::move(controls), port);
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT GetPlaybackVolume(mm::UINT mixerId, mm::DWORD& volume) {
    std::unique_ptr<AlsaMixerControls> controls;
    AlsaMixerMap::ControlPlace place;
    if (const auto result = OpenPlaybackVolume(mixerId, controls, place)) {
        return result;
    }
    std::array<mm::DWORD, 2> values{};
    if (const auto result = controls->Read(place, std::span(values.data(), place.line->channels))) {
        return result;
    }
    if (place.line->channels == 1) {
        values[1] = values[0];
    }
    volume = values[0] | (values[1] << 16);
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT SetPlaybackVolume(mm::UINT mixerId, mm::DWORD volume) {
    std::unique_ptr<AlsaMixerControls> controls;
    AlsaMixerMap::ControlPlace place;
    if (const auto result = OpenPlaybackVolume(mixerId, controls, place)) {
        return result;
    }
    const std::array<mm::DWORD, 2> values{volume & 0xFFFFu, volume >> 16};
    return controls->Write(place, std::span(values.data(), place.line->channels));
}

std::optional<mm::UINT> MixerIdOfCard(int card) {
    const auto names = MixerDeviceNames();
    const auto it = std::find(names.begin(), names.end(), CardDevice(card));
    if (it == names.end()) {
        return std::nullopt;
    }
    return static_cast<mm::UINT>(it - names.begin());
}

}  // namespace kolebnik::alsa
