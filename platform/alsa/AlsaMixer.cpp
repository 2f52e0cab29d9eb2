#include "platform/alsa/AlsaMixer.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/alsa/AlsaMixerControls.h"
#include "platform/alsa/AlsaMixerDevice.h"

namespace kolebnik::alsa {
namespace {

std::string CardDevice(int card) {
    return "hw:" + std::to_string(card);
}

// "default", then every card, as far as each opens now.
std::vector<std::string> MixerDeviceNames(AlsaFailures& failures) {
    std::vector<std::string> candidates{"default"};
    int card = -1;
    while (failures.Check(snd_card_next(&card), "cards", "listing the cards") >= 0 && card >= 0) {
        candidates.push_back(CardDevice(card));
    }
    std::vector<std::string> names;
    for (auto& device : candidates) {
        std::unique_ptr<AlsaMixerControls> controls;
        if (AlsaMixerControls::Open(failures, device, controls) == mm::MMSYSERR_NOERROR) {
            names.push_back(std::move(device));
        }
    }
    return names;
}

mm::MMRESULT OpenControls(AlsaFailures& failures, mm::UINT mixerId,
                          std::unique_ptr<AlsaMixerControls>& controls) {
    const auto names = MixerDeviceNames(failures);
    if (mixerId >= names.size()) {
        return mm::MMSYSERR_BADDEVICEID;
    }
    return AlsaMixerControls::Open(failures, names[mixerId], controls);
}

// Opens the mixer and finds the volume control of the playback destination's
// own line.
mm::MMRESULT OpenPlaybackVolume(AlsaFailures& failures, mm::UINT mixerId,
                                std::unique_ptr<AlsaMixerControls>& controls,
                                AlsaMixerMap::ControlPlace& place) {
    if (const auto result = OpenControls(failures, mixerId, controls)) {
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

mm::UINT MixerDeviceCount(AlsaShared& shared) {
    return static_cast<mm::UINT>(MixerDeviceNames(shared.failures).size());
}

mm::MMRESULT MixerCaps(AlsaShared& shared, mm::UINT mixerId, mm::MIXERCAPSA& caps) {
    std::unique_ptr<AlsaMixerControls> controls;
    if (const auto result = OpenControls(shared.failures, mixerId, controls)) {
        return result;
    }
    caps = {};
    CopyName(caps.szPname, controls->CardName());
    caps.cDestinations = controls->Map().DestinationCount();
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT OpenMixer(AlsaShared& shared, mm::UINT mixerId, mm::MixerPort& port,
                       std::unique_ptr<mm::MixerDevice>& mixer) {
    std::unique_ptr<AlsaMixerControls> controls;
    if (const auto result = OpenControls(shared.failures, mixerId, controls)) {
        return result;
    }
    mixer = std::make_unique<AlsaMixerDevice>(std::move(controls), port, shared.peak);
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT GetPlaybackVolume(AlsaShared& shared, mm::UINT mixerId, mm::DWORD& volume) {
    std::unique_ptr<AlsaMixerControls> controls;
    AlsaMixerMap::ControlPlace place;
    if (const auto result = OpenPlaybackVolume(shared.failures, mixerId, controls, place)) {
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

mm::MMRESULT SetPlaybackVolume(AlsaShared& shared, mm::UINT mixerId, mm::DWORD volume) {
    std::unique_ptr<AlsaMixerControls> controls;
    AlsaMixerMap::ControlPlace place;
    if (const auto result = OpenPlaybackVolume(shared.failures, mixerId, controls, place)) {
        return result;
    }
    const std::array<mm::DWORD, 2> values{volume & 0xFFFFu, volume >> 16};
    return controls->Write(place, std::span(values.data(), place.line->channels));
}

std::optional<mm::UINT> MixerIdOfCard(AlsaShared& shared, int card) {
    const auto names = MixerDeviceNames(shared.failures);
    const auto it = std::find(names.begin(), names.end(), CardDevice(card));
    if (it == names.end()) {
        return std::nullopt;
    }
    return static_cast<mm::UINT>(it - names.begin());
}

}  // namespace kolebnik::alsa
