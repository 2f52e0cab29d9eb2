#pragma once
// The ALSA driver's mixers. Mixer device 0 is ALSA's "default" control device
// (the sound server's plugin where one runs), 1.. the cards (hw:N in card
// order); only devices that open now are counted, in that order. The layout
// of destinations, lines and controls is described in AlsaMixerMap.h.

#include <memory>
#include <optional>

#include "platform/mm/Driver.h"

namespace kolebnik::alsa {

// UI thread, for all of them.
mm::UINT MixerDeviceCount();
// szPname is the card's name; cDestinations is 2, or 0 for a device without
// any element.
mm::MMRESULT MixerCaps(mm::UINT mixerId, mm::MIXERCAPSA& caps);
// The mixer reports changed controls to the port from its own thread until
// it is closed.
mm::MMRESULT OpenMixer(mm::UINT mixerId, mm::MixerPort& port,
                       std::unique_ptr<mm::MixerDevice>& mixer);
// The volume of the playback destination's own line, low word left, high word
// right (both the same for a one-channel line, which takes the low word).
mm::MMRESULT GetPlaybackVolume(mm::UINT mixerId, mm::DWORD& volume);
mm::MMRESULT SetPlaybackVolume(mm::UINT mixerId, mm::DWORD volume);
// The mixer device of card number `card` (hw:card), when it opens now.
std::optional<mm::UINT> MixerIdOfCard(int card);

}  // namespace kolebnik::alsa
