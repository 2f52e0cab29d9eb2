#pragma once
// One ALSA control device opened as a simple mixer, with its line layout and
// the values of its controls in the mixer's terms. Not thread-safe: the owner
// serialises the calls. The peak meter is not an ALSA control and is left to
// the caller.

#include <alsa/asoundlib.h>
#include <poll.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/alsa/AlsaMixerMap.h"
#include "platform/mm/mm.h"

namespace kolebnik::alsa {

class AlsaMixerControls {
  public:
    // device is an ALSA control device name: "default", "hw:0", ...; its
    // failures go to `failures`, which must outlive the controls.
    static mm::MMRESULT Open(AlsaFailures& failures, const std::string& device,
                             std::unique_ptr<AlsaMixerControls>& controls);

    const AlsaMixerMap& Map() const { return map_; }
    // The card's name as ALSA gives it ("PulseAudio" for the sound server's
    // plugin); "Default" when it has none.
    std::string CardName() const;

    // Takes in the changes that ALSA has reported since the last call, so that
    // the values read next are current. The PulseAudio plugin tells of changes
    // only this way.
    mm::MMRESULT Refresh();
    // The descriptors that become readable when ALSA has events for Refresh.
    std::vector<pollfd> PollDescriptors() const;

    // values.size() is the number of channels asked for: 1, or the line's
    // channel count. The place is one of Map()'s volume or mute controls.
    mm::MMRESULT Read(const AlsaMixerMap::ControlPlace& place, std::span<mm::DWORD> values) const;
    mm::MMRESULT Write(const AlsaMixerMap::ControlPlace& place, std::span<const mm::DWORD> values);

  private:
    using MixerHandle = std::unique_ptr<snd_mixer_t, decltype(&snd_mixer_close)>;

    AlsaMixerControls(AlsaFailures& failures, MixerHandle mixer, std::string device);
    // The element behind a volume or mute control, looked up afresh.
    mm::MMRESULT ElementOf(const AlsaMixerMap::ControlPlace& place,
                           std::optional<AlsaMixerElement>& element) const;

    AlsaFailures& failures_;
    MixerHandle mixer_;
    std::string device_;
    AlsaMixerMap map_;
};

}  // namespace kolebnik::alsa
