/*
 * Builds control descriptions and finds lines and controls in a mixer description by their IDs.
 * The factory functions set the control type and whether a meter follows the input; Default uses
 * them to assemble a playback and a recording destination. LineId packs a destination and an
 * optional source into one number that FindLine takes apart again, so the two must change
 * together. The lookups return pointers into the mixer's own vectors, which stop being valid when
 * those vectors grow or are replaced.
 */
#include "platform/sim/SimMixer.h"

namespace kolebnik::sim {

SimControl SimControl::Volume(mm::DWORD id, std::vector<mm::DWORD> values) {
    return {mm::MIXERCONTROL_CONTROLTYPE_VOLUME, id, {}, std::move(values), false};
}

SimControl SimControl::Mute(mm::DWORD id, bool muted) {
    return {mm::MIXERCONTROL_CONTROLTYPE_MUTE, id, {}, {muted ? 1u : 0u}, false};
}

// Starts with one zero per channel, because the size of values is what tells the channel count:
// Peak(7, 2) holds {0, 0}.
SimControl SimControl::Peak(mm::DWORD id, mm::DWORD channels) {
    return {
        mm::MIXERCONTROL_CONTROLTYPE_PEAKMETER, id, {}, std::vector<mm::DWORD>(channels, 0), true};
}

SimControl SimControl::FixedPeak(mm::DWORD id, std::vector<mm::DWORD> values) {
    return {mm::MIXERCONTROL_CONTROLTYPE_PEAKMETER, id, {}, std::move(values), false};
}

SimControl SimControl::Other(mm::DWORD id, mm::DWORD type, std::vector<mm::DWORD> values) {
    return {type, id, {}, std::move(values), false};
}

SimMixer SimMixer::Default() {
    SimMixer mixer;
    mixer.destinations.push_back(
        {"Playback",
         {"Master",
          mm::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
          2,
          {SimControl::Volume(1, {49151, 49151}), SimControl::Mute(2, false)}},
         {{"PCM",
           mm::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
           2,
           {SimControl::Volume(3, {65535, 65535}), SimControl::Mute(4, false)}}}});
    mixer.destinations.push_back({"Recording",
                                  {"Capture",
                                   mm::MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                                   2,
                                   {SimControl::Volume(5, {32767, 32767}),
                                    SimControl::Mute(6, false), SimControl::Peak(7, 2)}},
                                  {{"Mic",
                                    mm::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
                                    1,
                                    {SimControl::Volume(8, {45874})}}}});
    return mixer;
}

mm::DWORD SimMixer::LineId(mm::DWORD destination, std::optional<mm::DWORD> source) {
    // The source is stored plus one, so that a low half of 0 can mean the destination's own line:
    // destination 1 alone gives 0x10000, its source 0 gives 0x10001.
    return destination * 0x10000 + (source ? *source + 1 : 0);
}

const SimLine* SimMixer::FindLine(mm::DWORD lineId) const {
    const mm::DWORD d = lineId / 0x10000;
    const mm::DWORD s = lineId % 0x10000;
    if (d >= destinations.size()) {
        return nullptr;
    }
    const SimDestination& destination = destinations[d];
    if (s == 0) {
        return &destination.line;
    }
    // With one source, s = 1 yields sources[0] and s = 2 yields null.
    return s <= destination.sources.size() ? &destination.sources[s - 1] : nullptr;
}

const SimControl* SimMixer::FindControl(mm::DWORD controlId) const {
    auto inLine = [controlId](const SimLine& line) -> const SimControl* {
        for (const SimControl& control : line.controls) {
            if (control.id == controlId) {
                return &control;
            }
        }
        return nullptr;
    };
    // The first match wins, a destination's own line before its sources, so a duplicate ID would
    // hide the later control.
    for (const SimDestination& destination : destinations) {
        if (const SimControl* found = inLine(destination.line)) {
            return found;
        }
        for (const SimLine& source : destination.sources) {
            if (const SimControl* found = inLine(source)) {
                return found;
            }
        }
    }
    return nullptr;
}

SimControl* SimMixer::FindControl(mm::DWORD controlId) {
    // The cast to const picks the other overload; without it this function would call itself
    // forever.
    return const_cast<SimControl*>(static_cast<const SimMixer&>(*this).FindControl(controlId));
}

}  // namespace kolebnik::sim
