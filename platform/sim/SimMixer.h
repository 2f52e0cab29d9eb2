#pragma once
// The description of a simulated mixer device: destinations, each with its
// own line and its source lines, each line with its controls in the order the
// device lists them. Control IDs are chosen by the description and must be
// unique within one mixer.

#include <optional>
#include <string>
#include <vector>

#include "platform/mm/mm.h"

namespace kolebnik::sim {

struct SimControl {
    mm::DWORD type = mm::MIXERCONTROL_CONTROLTYPE_VOLUME;
    mm::DWORD id = 0;
    std::string name;  // empty: the line's name and the control's kind
    // One value per channel (a mute has one). Volumes 0..65535, a mute 0 or
    // 1, a peak meter 0..32768.
    std::vector<mm::DWORD> values;
    // A peak meter that shows the last block captured from the input rather
    // than its own values. Any change of its values fixes it.
    bool followsInput = false;

    static SimControl Volume(mm::DWORD id, std::vector<mm::DWORD> values);
    static SimControl Mute(mm::DWORD id, bool muted);
    static SimControl Peak(mm::DWORD id, mm::DWORD channels);  // follows the input
    static SimControl FixedPeak(mm::DWORD id, std::vector<mm::DWORD> values);
    // Any other control type; the driver stores and reports its values.
    static SimControl Other(mm::DWORD id, mm::DWORD type, std::vector<mm::DWORD> values);

    bool IsVolume() const { return type == mm::MIXERCONTROL_CONTROLTYPE_VOLUME; }
    bool IsMute() const { return type == mm::MIXERCONTROL_CONTROLTYPE_MUTE; }
    bool IsPeak() const { return type == mm::MIXERCONTROL_CONTROLTYPE_PEAKMETER; }
};

struct SimLine {
    std::string name;
    mm::DWORD componentType = mm::MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
    mm::DWORD channels = 2;
    std::vector<SimControl> controls;
};

struct SimDestination {
    std::string name;  // the destination's full name
    SimLine line;      // its own line; the line's name is the short name
    std::vector<SimLine> sources;
};

struct SimMixer {
    std::string name = "Sim Mixer";
    std::vector<SimDestination> destinations;

    // "Sim Mixer" shaped like the ALSA mapping: destination 0 "Playback"
    // (speakers; own line "Master" with volume 1 and mute 2, source "PCM"
    // with volume 3 and mute 4), destination 1 "Recording" (wave-in; own
    // line "Capture" with volume 5, mute 6 and a peak meter 7 that follows
    // the input, source "Mic", one channel, with volume 8).
    static SimMixer Default();

    // Line IDs: destination d's own line is d * 0x10000, its source s
    // d * 0x10000 + s + 1.
    static mm::DWORD LineId(mm::DWORD destination, std::optional<mm::DWORD> source);
    const SimLine* FindLine(mm::DWORD lineId) const;
    SimControl* FindControl(mm::DWORD controlId);
    const SimControl* FindControl(mm::DWORD controlId) const;
};

}  // namespace kolebnik::sim
