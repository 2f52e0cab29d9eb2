#pragma once
// The wave devices of one direction: 0 is ALSA's "default", 1.. the cards'
// PCM devices that play or record in that direction ("plughw:CARD=id,DEV=n"),
// each as far as it opens now (or is held open by this process). The wave
// mapper (-1) is the device named on the command line, else "default".
//
// "default" counts while the sound server behind it answers: when ALSA's
// "default" control device opened at the mixers' listing (the same server
// stands behind both, and the mixer is opened anyway), else when it opens now.
// So a count costs no connection of its own to the server. The cards' devices
// are tried, which asks only the kernel. Each direction is listed once and
// kept until Forget, so that the counts and the opens of a start ask the
// system once.

#include <alsa/asoundlib.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/alsa/AlsaShared.h"
#include "platform/alsa/KeptList.h"
#include "platform/mm/mm.h"

namespace kolebnik::alsa {

struct AlsaDevice {
    std::string pcmName;      // as snd_pcm_open takes it
    std::string displayName;  // for the capability record
};

class AlsaDevices {
  public:
    // What a device showed in its capability record's probe.
    struct Capabilities {
        mm::DWORD formats = 0;
        mm::WORD channels = 0;
    };

    // `shared` is the driver's and outlives the list. defaultControlsOpen:
    // any thread, whether ALSA's "default" control device opens, from a list
    // of its own.
    AlsaDevices(AlsaShared& shared, std::function<bool()> defaultControlsOpen);

    // UI thread, before devices are opened. Empty for "default".
    void SetMapper(std::string pcmName);
    // Any thread.
    mm::UINT Count(snd_pcm_stream_t direction);
    // Any thread. -1 is the mapper; nullopt for a number past the list.
    std::optional<AlsaDevice> Find(snd_pcm_stream_t direction, int deviceId);
    // Any thread, never waits: the next count or find lists the devices afresh.
    void Forget();

    // Any thread: the card a device name refers to ("hw:1", "plughw:CARD=PCH,DEV=0"),
    // nullopt for names without one ("default", "pulse").
    std::optional<int> CardOf(const std::string& pcmName) const;

    // UI thread. Formats, channels and name for a device's capability record;
    // the formats stay 0 while the device cannot be opened.
    void ProbeCapabilities(const AlsaDevice& device, snd_pcm_stream_t direction, mm::DWORD& formats,
                           mm::WORD& channels, char (&name)[mm::MAXPNAMELEN]);

  private:
    using List = std::vector<AlsaDevice>;
    KeptList<List>& ListOf(snd_pcm_stream_t direction);
    List ListDevices(snd_pcm_stream_t direction);

    AlsaShared& shared_;
    const std::function<bool()> defaultControlsOpen_;
    std::mutex mapperMutex_;
    std::string mapper_ = "default";
    KeptList<List> lists_[2];
    std::mutex probedMutex_;
    std::map<std::pair<std::string, snd_pcm_stream_t>, Capabilities> probed_;
};

}  // namespace kolebnik::alsa
