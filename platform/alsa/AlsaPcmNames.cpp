#include "platform/alsa/AlsaPcmNames.h"

#include <cstdlib>
#include <optional>

namespace kolebnik::alsa {
namespace {

// A hint's field as a string; nullopt when the hint has none. ALSA allocates it.
std::optional<std::string> Field(const void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text = value;
    std::free(value);
    return text;
}

// A hint without a direction works both ways, as arecord and aplay count it.
bool WorksIn(const std::optional<std::string>& ioid, snd_pcm_stream_t direction) {
    return !ioid || *ioid == (direction == SND_PCM_STREAM_CAPTURE ? "Input" : "Output");
}

}  // namespace

PcmNameList PcmNames(AlsaFailures& failures, snd_pcm_stream_t direction) {
    PcmNameList list;
    void** hints = nullptr;
    if (const int err =
            failures.Check(snd_device_name_hint(-1, "pcm", &hints), "pcm", "listing devices");
        err < 0) {
        list.error = snd_strerror(err);
        return list;
    }
    for (void** hint = hints; *hint != nullptr; ++hint) {
        const auto name = Field(*hint, "NAME");
        if (name && WorksIn(Field(*hint, "IOID"), direction)) {
            list.names.push_back({*name, Field(*hint, "DESC").value_or("")});
        }
    }
    snd_device_name_free_hint(hints);
    return list;
}

}  // namespace kolebnik::alsa
