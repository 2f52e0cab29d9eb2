#pragma once
// The ALSA driver's mixers. Mixer device 0 is ALSA's "default" control device
// (the sound server's plugin where one runs), 1.. the cards (hw:N in card
// order); only devices that open now are counted, in that order. The layout
// of destinations, lines and controls is described in AlsaMixerMap.h.

#include <memory>
#include <optional>

#include "platform/alsa/AlsaShared.h"
#include "platform/mm/Driver.h"

namespace kolebnik::alsa {

// UI thread, for all of them.
// Each call is made for one driver, whose `shared` must outlive what it opens.
mm::UINT MixerDeviceCount(AlsaShared& shared);
// szPname is the card's name; cDestinations is 2, or 0 for a device without
// any element.
mm::MMRESULT MixerCaps(AlsaShared& shared, mm::UINT mixerId, mm::MIXERCAPSA& caps);
// The mixer reports changed controls to the port from its own thread until
// it is closed; its peak meter shows the driver's last captured block.
mm::MMRESULT OpenMixer(AlsaShared& shared, mm::UINT mixerId, mm::MixerPort& port,
                       std::unique_ptr<mm::MixerDevice>& mixer);
// The volume of the playback destination's own line, low word left, high word
// right (both the same for a one-channel line, which takes the low word).
mm::MMRESULT GetPlaybackVolume(AlsaShared& shared, mm::UINT mixerId, mm::DWORD& volume);
mm::MMRESULT SetPlaybackVolume(AlsaShared& shared, mm::UINT mixerId, mm::DWORD volume);
// The mixer device of card number `card` (hw:card), when it opens now.
std::optional<mm::UINT> MixerIdOfCard(AlsaShared& shared, int card);

}  // namespace kolebnik::alsa
