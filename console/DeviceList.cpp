#include "console/DeviceList.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/alsa/AlsaDriver.h"
#include "platform/mm/mm.h"

namespace kolebnik::console {
namespace {

// Wide enough for the longest name a capability record holds.
constexpr std::size_t kNameColumn = mm::MAXPNAMELEN;

template <typename Caps>
using TGetCaps = mm::MMRESULT (*)(mm::UINT_PTR, Caps*, mm::UINT);

template <typename Caps>
std::string DeviceName(TGetCaps<Caps> GetCaps, mm::UINT_PTR DeviceId) {
    Caps caps{};
    const mm::MMRESULT result = GetCaps(DeviceId, &caps, sizeof caps);
    if (result != mm::MMSYSERR_NOERROR) {
        char text[256] = {};
        mm::waveInGetErrorTextA(result, text, sizeof text);
        return std::string("(capabilities unreadable: ") + text + ")";
    }
    return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
}

void WriteDevice(std::ostream& Out, int Number, const std::string& Name,
                 const std::optional<std::string>& AlsaName) {
    const std::string number = std::to_string(Number);
    Out << std::string(4 - std::min<std::size_t>(number.size(), 4), ' ') << number << "  " << Name;
    if (AlsaName) {
        Out << std::string(kNameColumn - std::min(Name.size(), kNameColumn), ' ') << "  -D "
            << *AlsaName;
    }
    Out << '\n';
}

// The count comes first: it lists the devices afresh, and the capability calls name numbers
// of that list.
template <typename Caps>
void ListWaveDevices(std::ostream& Out, const char* Title, mm::UINT Count, TGetCaps<Caps> GetCaps,
                     alsa::AlsaDriver* Alsa, snd_pcm_stream_t Direction) {
    Out << Title << ":\n";
    if (Count == 0) {
        Out << "      (none)\n";
        return;
    }
    for (int id = -1; id < static_cast<int>(Count); ++id) {
        const mm::UINT_PTR deviceArg = id < 0 ? mm::WAVE_MAPPER : static_cast<mm::UINT_PTR>(id);
        WriteDevice(Out, id, DeviceName(GetCaps, deviceArg),
                    Alsa ? Alsa->PcmName(Direction, id) : std::nullopt);
    }
}

void ListMixers(std::ostream& Out) {
    Out << "Mixer devices:\n";
    const mm::UINT count = mm::mixerGetNumDevs();
    if (count == 0) {
        Out << "      (none)\n";
    }
    for (mm::UINT id = 0; id < count; ++id) {
        WriteDevice(Out, static_cast<int>(id), DeviceName(&mm::mixerGetDevCapsA, id), std::nullopt);
    }
}

}  // namespace

int ListDevices(std::ostream& Out, alsa::AlsaDriver* Alsa) {
    Out << "-1 is the wave mapper (the device of -D, else \"default\"), 0 ALSA's \"default\", "
           "1.. the cards.\n";
    ListWaveDevices(Out, "Wave input devices", mm::waveInGetNumDevs(), &mm::waveInGetDevCapsA, Alsa,
                    SND_PCM_STREAM_CAPTURE);
    ListWaveDevices(Out, "Wave output devices", mm::waveOutGetNumDevs(), &mm::waveOutGetDevCapsA,
                    Alsa, SND_PCM_STREAM_PLAYBACK);
    ListMixers(Out);
    return 0;
}

}  // namespace kolebnik::console
