/*
 * Wraps one ALSA simple mixer handle from opening to closing and reports ALSA's failures as driver
 * codes. Open attaches and loads the device before the object exists; the constructor then
 * describes the elements once, so the layout stays fixed while the values change. Read and Write
 * take a place in such a layout, find its element through ElementOf and pass the work on. Neither
 * takes in events, so a caller that wants current values calls Refresh first.
 */
#include "platform/alsa/AlsaMixerControls.h"

#include <algorithm>

#include "platform/alsa/AlsaError.h"

namespace kolebnik::alsa {
mm::MMRESULT AlsaMixerControls::Open(AlsaFailures& failures, const std::string& device,
                                     std::unique_ptr<AlsaMixerControls>& controls) {
    snd_mixer_t* raw = nullptr;
    if (const int err = failures.Check(snd_mixer_open(&raw, 0), device, "creating a mixer");
        err < 0) {
        return FromAlsa(err);
    }
    // From here on the handle closes the mixer on every early return.
    MixerHandle mixer(raw, &snd_mixer_close);
    // Attaching is what opens the device.
    int err = failures.Check(snd_mixer_attach(raw, device.c_str()), device, "");
    // The simple element class must be registered before the load, which creates the elements
    // through it; err keeps the first failure and the steps after it are skipped.
    if (err >= 0) {
        err = failures.Check(snd_mixer_selem_register(raw, nullptr, nullptr), device,
                             "registering the simple mixer");
    }
    if (err >= 0) {
        err = failures.Check(snd_mixer_load(raw), device, "loading the mixer elements");
    }
    if (err < 0) {
        return FromAlsa(err);
    }
    controls.reset(new AlsaMixerControls(failures, std::move(mixer), device));
    return mm::MMSYSERR_NOERROR;
}

// mixer_ and device_ must stay declared ahead of map_, which is built from them.
AlsaMixerControls::AlsaMixerControls(AlsaFailures& failures, MixerHandle mixer, std::string device)
    : failures_(failures),
      mixer_(std::move(mixer)),
      device_(std::move(device)),
      map_(DescribeElements(failures_, mixer_.get(), device_)) {}

std::string AlsaMixerControls::CardName() const {
    snd_hctl_t* hctl = nullptr;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    // The second call uses the hctl that the first one sets, so the order of the two tests
    // matters.
    if (failures_.Check(snd_mixer_get_hctl(mixer_.get(), device_.c_str(), &hctl), device_,
                        "finding the controls") < 0 ||
        failures_.Check(snd_ctl_card_info(snd_hctl_ctl(hctl), info), device_,
                        "reading the card's name") < 0) {
        return "Default";
    }
    const std::string name = snd_ctl_card_info_get_name(info);
    return name.empty() ? "Default" : name;
}

mm::MMRESULT AlsaMixerControls::Refresh() {
    // A result above zero is a count of events, so only a negative one is a failure.
    const int err =
        failures_.Check(snd_mixer_handle_events(mixer_.get()), device_, "reading mixer events");
    return err < 0 ? FromAlsa(err) : mm::MMSYSERR_NOERROR;
}

std::vector<pollfd> AlsaMixerControls::PollDescriptors() const {
    const int count = failures_.Check(snd_mixer_poll_descriptors_count(mixer_.get()), device_,
                                      "watching for events");
    // An error count becomes an empty list; cast without the max, a negative number would ask for
    // a huge vector.
    std::vector<pollfd> descriptors(static_cast<std::size_t>(std::max(count, 0)));
    const int filled =
        failures_.Check(snd_mixer_poll_descriptors(mixer_.get(), descriptors.data(),
                                                   static_cast<unsigned>(descriptors.size())),
                        device_, "watching for events");
    descriptors.resize(static_cast<std::size_t>(std::max(filled, 0)));
    return descriptors;
}

// Searches by name and index instead of a stored pointer, so a place from a copy of the map works
// too, which is how AlsaMixerDevice calls it. An element that is no longer found gives
// MIXERR_INVALCONTROL.
mm::MMRESULT AlsaMixerControls::ElementOf(const AlsaMixerMap::ControlPlace& place,
                                          std::optional<AlsaMixerElement>& element) const {
    // The peak meter is no element's control (and its line may have none).
    if (place.control->kind == ControlKind::Peak) {
        return mm::MMSYSERR_NOTSUPPORTED;
    }
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, place.line->element->name.c_str());
    snd_mixer_selem_id_set_index(id, place.line->element->index);
    snd_mixer_elem_t* found = snd_mixer_find_selem(mixer_.get(), id);
    if (found == nullptr) {
        return mm::MIXERR_INVALCONTROL;
    }
    element.emplace(failures_, found, place.line->direction, device_);
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaMixerControls::Read(const AlsaMixerMap::ControlPlace& place,
                                     std::span<mm::DWORD> values) const {
    std::optional<AlsaMixerElement> element;
    if (const auto result = ElementOf(place, element)) {
        return result;
    }
    // ElementOf has turned the peak meter away, so what is not a volume here is a mute.
    return place.control->kind == ControlKind::Volume ? element->ReadVolume(values)
                                                      : element->ReadMute(values);
}

mm::MMRESULT AlsaMixerControls::Write(const AlsaMixerMap::ControlPlace& place,
                                      std::span<const mm::DWORD> values) {
    std::optional<AlsaMixerElement> element;
    if (const auto result = ElementOf(place, element)) {
        return result;
    }
    return place.control->kind == ControlKind::Volume ? element->WriteVolume(values)
                                                      : element->WriteMute(values);
}

}  // namespace kolebnik::alsa
