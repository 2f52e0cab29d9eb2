#pragma once
// The ALSA driver's mixers. Mixer device 0 is ALSA's "default" control device
// (the sound server's plugin where one runs), 1.. the cards (hw:N in card
// order); only devices that open now are counted, in that order. The layout
// of destinations, lines and controls is described in AlsaMixerMap.h.
//
// The devices are listed once and the list kept until Forget: a listing opens
// every device (for "default" a connection to the sound server), so each
// device's name and destinations are kept from it, and the device itself is
// kept open for the first open, volume read or write that follows. Later
// volume calls open the device afresh: kept controls learn of a change made
// elsewhere only when its event has come, a fresh open reads what is there.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/alsa/AlsaMixerControls.h"
#include "platform/alsa/AlsaShared.h"
#include "platform/alsa/KeptList.h"
#include "platform/mm/Driver.h"

namespace kolebnik::alsa {

class AlsaMixers {
  public:
    // `shared` is the driver's and outlives the mixers and what they open.
    explicit AlsaMixers(AlsaShared& shared) : shared_(shared) {}

    // Any thread, for all of them; a call may run while an earlier one still
    // waits for a device.
    mm::UINT Count();
    // szPname is the card's name; cDestinations is 2, or 0 for a device
    // without any element.
    mm::MMRESULT Caps(mm::UINT mixerId, mm::MIXERCAPSA& caps);
    // The mixer reports changed controls to the port from its own thread
    // until it is closed.
    mm::MMRESULT Open(mm::UINT mixerId, mm::MixerPort& port,
                      std::unique_ptr<mm::MixerDevice>& mixer);
    // The volume of the playback destination's own line, low word left, high
    // word right (both the same for a one-channel line, which takes the low
    // word).
    mm::MMRESULT GetPlaybackVolume(mm::UINT mixerId, mm::DWORD& volume);
    mm::MMRESULT SetPlaybackVolume(mm::UINT mixerId, mm::DWORD volume);
    // The mixer device of card number `card` (hw:card), when it opens now.
    std::optional<mm::UINT> IdOfCard(int card);
    // Whether ALSA's "default" control device opened when the mixers were listed.
    bool DefaultOpens();
    // Never waits: the next call lists the devices afresh.
    void Forget();

  private:
    struct Listed {
        std::string device;
        std::string cardName;
        mm::DWORD destinations = 0;
        // The device as the listing opened it, until a call takes it.
        std::unique_ptr<AlsaMixerControls> kept;
    };
    // What a call needs of a listed device: its number's entry, copied.
    struct Entry {
        std::string device;
        std::string cardName;
        mm::DWORD destinations = 0;
    };
    using List = std::vector<Listed>;

    std::optional<Entry> Find(mm::UINT mixerId);
    // The device of a listed number, open: the one the listing kept, else
    // opened now. A failed open forgets the list.
    mm::MMRESULT TakeControls(mm::UINT mixerId, std::unique_ptr<AlsaMixerControls>& controls);
    mm::MMRESULT OpenPlaybackVolume(mm::UINT mixerId, std::unique_ptr<AlsaMixerControls>& controls,
                                    AlsaMixerMap::ControlPlace& place);
    // Every device that opens now, kept open.
    List ListMixers();
    // Under the lock: the list, made first when there is none or it was forgotten.
    List& ListLocked(std::unique_lock<std::mutex>& lock);

    AlsaShared& shared_;
    KeptList<List> list_;
};

}  // namespace kolebnik::alsa
