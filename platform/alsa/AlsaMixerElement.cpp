/*
 * Carries out volume and mute requests in the mixer's terms as ALSA simple-mixer calls on one
 * direction of one element. The direction picks a table of function pointers once, and from then
 * on the methods run the same code for playback and capture. Volumes are scaled through the
 * element's raw range, which is fetched anew for each read or write. The codes of the range,
 * volume and switch calls go through Result, which reports them and turns them into an MMRESULT.
 */
#include "platform/alsa/AlsaMixerElement.h"

#include <algorithm>

#include "platform/alsa/AlsaError.h"
#include "platform/alsa/AlsaMixerScale.h"

namespace kolebnik::alsa {

// The simple-mixer API has a playback and a capture twin of every call.
struct ElementOperations {
    int (*hasVolume)(snd_mixer_elem_t*);
    int (*hasSwitch)(snd_mixer_elem_t*);
    int (*isMono)(snd_mixer_elem_t*);
    // Nonzero when one volume serves all channels; Facts then reports one channel even if the
    // element is not mono.
    int (*volumeJoined)(snd_mixer_elem_t*);
    int (*getRange)(snd_mixer_elem_t*, long*, long*);
    int (*getVolume)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long*);
    int (*setVolume)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long);
    int (*setVolumeAll)(snd_mixer_elem_t*, long);
    int (*getSwitch)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, int*);
    int (*setSwitch)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, int);
    int (*setSwitchAll)(snd_mixer_elem_t*, int);
};

namespace {

// Filled by position, and several members share a signature: a member added or moved must change
// at the same place in both tables, or the wrong ALSA call is made without a compile error.
const ElementOperations kPlayback{
    snd_mixer_selem_has_playback_volume,       snd_mixer_selem_has_playback_switch,
    snd_mixer_selem_is_playback_mono,          snd_mixer_selem_has_playback_volume_joined,
    snd_mixer_selem_get_playback_volume_range, snd_mixer_selem_get_playback_volume,
    snd_mixer_selem_set_playback_volume,       snd_mixer_selem_set_playback_volume_all,
    snd_mixer_selem_get_playback_switch,       snd_mixer_selem_set_playback_switch,
    snd_mixer_selem_set_playback_switch_all};

const ElementOperations kCapture{
    snd_mixer_selem_has_capture_volume,       snd_mixer_selem_has_capture_switch,
    snd_mixer_selem_is_capture_mono,          snd_mixer_selem_has_capture_volume_joined,
    snd_mixer_selem_get_capture_volume_range, snd_mixer_selem_get_capture_volume,
    snd_mixer_selem_set_capture_volume,       snd_mixer_selem_set_capture_volume_all,
    snd_mixer_selem_get_capture_switch,       snd_mixer_selem_set_capture_switch,
    snd_mixer_selem_set_capture_switch_all};

// Channel i of the mixer's values; a mono element has only the first.
constexpr snd_mixer_selem_channel_id_t kChannel[] = {SND_MIXER_SCHN_FRONT_LEFT,
                                                     SND_MIXER_SCHN_FRONT_RIGHT};

}  // namespace

AlsaMixerElement::AlsaMixerElement(AlsaFailures& failures, snd_mixer_elem_t* element,
                                   Direction direction, std::string_view device)
    : failures_(failures),
      element_(element),
      ops_(direction == Direction::Playback ? &kPlayback : &kCapture),
      device_(device) {}

// Views each element once per direction, so one that exists in a single direction still gets an
// entry, whose other facts are not Present. The names are copied into strings and do not depend on
// the mixer handle afterwards.
std::vector<ElementInfo> DescribeElements(AlsaFailures& failures, snd_mixer_t* mixer,
                                          std::string_view device) {
    std::vector<ElementInfo> elements;
    for (auto* element = snd_mixer_first_elem(mixer); element != nullptr;
         element = snd_mixer_elem_next(element)) {
        const AlsaMixerElement playback(failures, element, Direction::Playback, device);
        const AlsaMixerElement capture(failures, element, Direction::Capture, device);
        elements.push_back({{snd_mixer_selem_get_name(element), snd_mixer_selem_get_index(element)},
                            playback.Name(),
                            playback.Facts(),
                            capture.Facts()});
    }
    return elements;
}

std::string AlsaMixerElement::Name() const {
    std::string name = snd_mixer_selem_get_name(element_);
    // The first element of a name has index 0 and keeps the bare name, so a pair reads "Mic" and
    // "Mic 1".
    if (const unsigned index = snd_mixer_selem_get_index(element_); index > 0) {
        name += ' ' + std::to_string(index);
    }
    return name;
}

bool AlsaMixerElement::HasVolume() const {
    return ops_->hasVolume(element_) != 0;
}

ElementFacts AlsaMixerElement::Facts() const {
    ElementFacts facts;
    facts.volume = HasVolume();
    facts.mute = ops_->hasSwitch(element_) != 0;
    const bool single =
        ops_->isMono(element_) != 0 || (facts.volume && ops_->volumeJoined(element_));
    facts.channels = single ? 1 : 2;
    long min = 0;
    long max = 0;
    // The steps stay 0 without a volume, with an empty range or when the range cannot be read;
    // such a failure does not stop the description. A range of 0..87 gives 87 steps, one of
    // 0..100000 is cut to 65535.
    if (facts.volume && Range(min, max) == mm::MMSYSERR_NOERROR && max > min) {
        facts.volumeSteps = static_cast<mm::DWORD>(std::min<long>(max - min, kMixerVolumeMax));
    }
    return facts;
}

// Names the element only on failure: the watcher reads every control ten
// times a second.
mm::MMRESULT AlsaMixerElement::Result(int err, const char* doing) const {
    // Check is called on success too, with an empty text. Only a negative code is a failure, and
    // since MMSYSERR_NOERROR is 0, callers can test the result as a condition.
    failures_.Check(err, device_, err < 0 ? std::string(doing) + " of " + Name() : std::string());
    return err < 0 ? FromAlsa(err) : mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaMixerElement::Range(long& min, long& max) const {
    return Result(ops_->getRange(element_, &min, &max), "reading the volume range");
}

// At most two values, as kChannel has two entries. On a failure the values read before it are
// already stored, so the caller must not use the span unless the result is MMSYSERR_NOERROR.
mm::MMRESULT AlsaMixerElement::ReadVolume(std::span<mm::DWORD> values) const {
    long min = 0;
    long max = 0;
    if (const auto result = Range(min, max)) {
        return result;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        long raw = 0;
        if (const auto result =
                Result(ops_->getVolume(element_, kChannel[i], &raw), "reading the volume")) {
            return result;
        }
        values[i] = ToMixerVolume(raw, min, max);
    }
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaMixerElement::WriteVolume(std::span<const mm::DWORD> values) {
    long min = 0;
    long max = 0;
    if (const auto result = Range(min, max)) {
        return result;
    }
    // A lone value must reach channels beyond the front pair as well, hence the call for all of
    // them. On a range of 0..87 a value of 32768 sets raw 44.
    if (values.size() == 1) {
        return Result(ops_->setVolumeAll(element_, ToAlsaVolume(values[0], min, max)),
                      "setting the volume");
    }
    // Only the front pair is written here. If the right channel fails, the left one keeps its new
    // volume.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (const auto result =
                Result(ops_->setVolume(element_, kChannel[i], ToAlsaVolume(values[i], min, max)),
                       "setting the volume")) {
            return result;
        }
    }
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaMixerElement::ReadMute(std::span<mm::DWORD> values) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
        int on = 0;
        if (const auto result =
                Result(ops_->getSwitch(element_, kChannel[i], &on), "reading the switch")) {
            return result;
        }
        // ALSA's switch is on when sound passes, so on reads as 0, not muted.
        values[i] = on ? 0 : 1;
    }
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaMixerElement::WriteMute(std::span<const mm::DWORD> values) {
    if (values.size() == 1) {
        // The comparison yields 1, switch on, for 0 and 0, switch off, for any other value, so
        // every nonzero value mutes.
        return Result(ops_->setSwitchAll(element_, values[0] == 0), "setting the switch");
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (const auto result = Result(ops_->setSwitch(element_, kChannel[i], values[i] == 0),
                                       "setting the switch")) {
            return result;
        }
    }
    return mm::MMSYSERR_NOERROR;
}

}  // namespace kolebnik::alsa
