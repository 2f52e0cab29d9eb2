#pragma once
// The PCM devices that ALSA's configuration names, as `arecord -L` and `aplay -L` list them:
// each name opens as it stands (as snd_pcm_open and -D take it), with its description.

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

#include "platform/alsa/AlsaCall.h"

namespace kolebnik::alsa {

struct PcmName {
    std::string name;         // "default", "pulse", "plughw:CARD=PCH,DEV=0"
    std::string description;  // may hold several lines; empty when ALSA has none
};

struct PcmNameList {
    std::vector<PcmName> names;
    std::string error;  // why ALSA gave no list; empty when it did
};

// Any thread. The devices that can work in `direction`, in ALSA's order; a
// failure to list them also goes to `failures`.
PcmNameList PcmNames(AlsaFailures& failures, snd_pcm_stream_t direction);

}  // namespace kolebnik::alsa
