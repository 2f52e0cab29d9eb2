#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>

#include "audio/TAudio.h"
#include "platform/messages.h"
#include "platform/mm/mm.h"

namespace kolebnik::audio {
namespace {

struct TCapsPiece {
    mm::DWORD flag;
    const char* text;
};

// The pieces are joined as they are: a missing first one leaves its
// successor's leading "/".
std::string Pieces(mm::DWORD bits, std::initializer_list<TCapsPiece> pieces) {
    std::string text;
    for (const TCapsPiece& piece : pieces) {
        if ((bits & piece.flag) != 0) {
            text += piece.text;
        }
    }
    return text;
}

std::string FormatsText(mm::DWORD formats) {
    return Pieces(formats, {{mm::WAVE_FORMAT_1M08, "11.025"},
                            {mm::WAVE_FORMAT_2M08, "/22.05"},
                            {mm::WAVE_FORMAT_4M08, "/44.1"}}) +
           " kHz, " +
           Pieces(formats, {{mm::WAVE_FORMAT_1M08, "Mono"},
                            {mm::WAVE_FORMAT_1S08, "/Stereo"},
                            {mm::WAVE_FORMAT_1M08, ", 8"},
                            {mm::WAVE_FORMAT_1M16, "/16"}}) +
           "-bit, Playback Controls: ";
}

std::string ControlsText(mm::DWORD support, bool volumeResponds) {
    std::string text = (support & mm::WAVECAPS_LRVOLUME) != 0 ? "Separate L/R Volume"
                       : (support & mm::WAVECAPS_VOLUME) != 0 ? "Volume"
                                                              : "";
    if (!volumeResponds) {
        text += " (not controllable with this DeviceID driver)";
    }
    return text + Pieces(support, {{mm::WAVECAPS_PITCH, ", Pitch"},
                                   {mm::WAVECAPS_PLAYBACKRATE, ", Rate"},
                                   {mm::WAVECAPS_SYNC, ", Synchronous Device"}});
}

// Modulo 65535, not 65536: 65530 steps to 5.
std::uint16_t ProbeVolume(std::uint16_t volume) {
    return static_cast<std::uint16_t>((volume + 10u) % 65535u);
}

}  // namespace

bool TAudio::Query(std::string& DeviceName, std::string& Caps) {
    DeviceName.clear();
    Caps.clear();
    // A report on the device as it is now, not as the driver listed it at the start.
    mm::RelistDevices();
    // The wave mapper (any negative number) always passes.
    const auto id = static_cast<std::int64_t>(FAudioDeviceID);
    if (id >= 0 && (id >= mm::waveInGetNumDevs() || id >= mm::waveOutGetNumDevs())) {
        SetErrorMsg("No waveform device available");
        return false;
    }
    mm::WAVEOUTCAPSA caps{};
    const mm::MMRESULT code =
        mm::waveOutGetDevCapsA(static_cast<mm::UINT>(FAudioDeviceID), &caps, sizeof caps);
    if (code != mm::MMSYSERR_NOERROR) {
        Player().ReportError(code, "");
        return false;
    }
    DeviceName.assign(std::begin(caps.szPname),
                      std::find(std::begin(caps.szPname), std::end(caps.szPname), '\0'));

    // A driver that rounds volumes to coarser steps fails this write-and-read
    // back; the volume found is put back either way.
    std::uint16_t left = 0;
    std::uint16_t right = 0;
    Player().GetVolume(left, right);
    const std::uint16_t probeLeft = ProbeVolume(left);
    const std::uint16_t probeRight = ProbeVolume(right);
    Player().SetVolume(probeLeft, probeRight);
    std::uint16_t readLeft = 0;
    std::uint16_t readRight = 0;
    Player().GetVolume(readLeft, readRight);
    Player().SetVolume(left, right);
    const bool volumeResponds = readLeft == probeLeft && readRight == probeRight;

    // Paused first so that the reopened recorder delivers no block.
    Recorder().HoldBlocks(true);
    Recorder().Close();
    const bool fullDuplex = Player().Open() && Recorder().Open();
    Caps = (fullDuplex ? "Full-duplex support, " : "Half-duplex support, ") +
           FormatsText(caps.dwFormats) + ControlsText(caps.dwSupport, volumeResponds);
    Recorder().Close();
    Recorder().HoldBlocks(false);
    Player().CloseLater();
    return true;
}

}  // namespace kolebnik::audio
