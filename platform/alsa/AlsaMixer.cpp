/*
 * Lists the control devices that open, "default" before the cards, and serves the mixers by their
 * place in that list. The listing has to open each device anyway, so its controls stay in the list
 * until TakeControls hands them to the first caller who needs them; later callers open their own.
 * Reading and setting a volume both go through OpenPlaybackVolume, which finds the control, and
 * drop the controls when done. A failed open forgets the list, so that the next call makes a new
 * one.
 */
#include "platform/alsa/AlsaMixer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/alsa/AlsaMixerDevice.h"

namespace kolebnik::alsa {
namespace {

std::string CardDevice(int card) {
    return "hw:" + std::to_string(card);
}

const std::string kDefault = "default";

// With cards 0 and 2 this gives "default", "hw:0" and "hw:2". These are only candidates;
// ListMixers drops those that do not open.
std::vector<std::string> CandidateNames(AlsaFailures& failures) {
    std::vector<std::string> candidates{kDefault};
    int card = -1;
    while (failures.Check(snd_card_next(&card), "cards", "listing the cards") >= 0 && card >= 0) {
        candidates.push_back(CardDevice(card));
    }
    return candidates;
}

}  // namespace

mm::UINT AlsaMixers::Count() {
    auto lock = list_.Lock();
    return static_cast<mm::UINT>(ListLocked(lock).size());
}

// Answers from what the listing noted, without opening the device or taking its kept controls.
mm::MMRESULT AlsaMixers::Caps(mm::UINT mixerId, mm::MIXERCAPSA& caps) {
    const std::optional<Entry> entry = Find(mixerId);
    if (!entry) {
        return mm::MMSYSERR_BADDEVICEID;
    }
    caps = {};
    CopyName(caps.szPname, entry->cardName);
    caps.cDestinations = entry->destinations;
    return mm::MMSYSERR_NOERROR;
}

// The mixer is set only on success. The new device owns the controls from then on, and it reads
// the capture peak shared with the wave inputs.
mm::MMRESULT AlsaMixers::Open(mm::UINT mixerId, mm::MixerPort& port,
                              std::unique_ptr<mm::MixerDevice>& mixer) {
    std::unique_ptr<AlsaMixerControls> controls;
    if (const auto result = TakeControls(mixerId, controls)) {
        return result;
    }
    mixer = std::make_unique<AlsaMixerDevice>(std::move(controls), port, shared_.peak);
    return mm::MMSYSERR_NOERROR;
}

// Packs the left channel into the low 16 bits and the right into the high ones: 0x8000 and 0x4000
// become 0x40008000.
mm::MMRESULT AlsaMixers::GetPlaybackVolume(mm::UINT mixerId, mm::DWORD& volume) {
    std::unique_ptr<AlsaMixerControls> controls;
    AlsaMixerMap::ControlPlace place;
    if (const auto result = OpenPlaybackVolume(mixerId, controls, place)) {
        return result;
    }
    std::array<mm::DWORD, 2> values{};
    // The span is as long as the line has channels, so this relies on a line having at most two.
    if (const auto result = controls->Read(place, std::span(values.data(), place.line->channels))) {
        return result;
    }
    // A mono line fills only the first value; the copy makes both halves of the volume say the
    // same.
    if (place.line->channels == 1) {
        values[1] = values[0];
    }
    volume = values[0] | (values[1] << 16);
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaMixers::SetPlaybackVolume(mm::UINT mixerId, mm::DWORD volume) {
    std::unique_ptr<AlsaMixerControls> controls;
    AlsaMixerMap::ControlPlace place;
    if (const auto result = OpenPlaybackVolume(mixerId, controls, place)) {
        return result;
    }
    // The reverse of the packing in GetPlaybackVolume. On a mono line only the low half is written
    // and the high half is ignored.
    const std::array<mm::DWORD, 2> values{volume & 0xFFFFu, volume >> 16};
    return controls->Write(place, std::span(values.data(), place.line->channels));
}

// A mixer's number is not its card's number: in a list of "default" and "hw:1", card 1 is mixer 1,
// but with "hw:0" present as well it is mixer 2. Hence the search by name.
std::optional<mm::UINT> AlsaMixers::IdOfCard(int card) {
    auto lock = list_.Lock();
    const List& list = ListLocked(lock);
    const auto it = std::find_if(list.begin(), list.end(), [&](const Listed& listed) {
        return listed.device == CardDevice(card);
    });
    if (it == list.end()) {
        return std::nullopt;
    }
    return static_cast<mm::UINT>(it - list.begin());
}

// Being listed is the answer, since ListMixers keeps only devices that opened. It tells how things
// stood at the listing and opens nothing again.
bool AlsaMixers::DefaultOpens() {
    auto lock = list_.Lock();
    const List& list = ListLocked(lock);
    return std::any_of(list.begin(), list.end(),
                       [](const Listed& listed) { return listed.device == kDefault; });
}

// Controls still kept go with the list; those already taken belong to their taker and are not
// touched.
void AlsaMixers::Forget() {
    shared_.configuration.Forget();
    list_.Forget();
}

std::optional<AlsaMixers::Entry> AlsaMixers::Find(mm::UINT mixerId) {
    auto lock = list_.Lock();
    const List& list = ListLocked(lock);
    if (mixerId >= list.size()) {
        return std::nullopt;
    }
    // Copies everything but the controls, which stay in the list for TakeControls; the copy
    // remains good after the lock is released.
    const Listed& listed = list[mixerId];
    return Entry{listed.device, listed.cardName, listed.destinations};
}

mm::MMRESULT AlsaMixers::TakeControls(mm::UINT mixerId,
                                      std::unique_ptr<AlsaMixerControls>& controls) {
    auto lock = list_.Lock();
    List& list = ListLocked(lock);
    if (mixerId >= list.size()) {
        return mm::MMSYSERR_BADDEVICEID;
    }
    // The move leaves the entry empty, and it happens under the lock, so two callers cannot get
    // the same controls.
    if (list[mixerId].kept) {
        controls = std::move(list[mixerId].kept);
        return mm::MMSYSERR_NOERROR;
    }
    // The name is copied before the lock goes, because the list may be replaced while the device
    // opens. Unlocked, a slow open does not hold up callers who only need the list.
    const std::string device = list[mixerId].device;
    lock.unlock();
    shared_.configuration.Refresh();
    const auto result = AlsaMixerControls::Open(shared_.failures, device, controls);
    if (result != mm::MMSYSERR_NOERROR) {
        Forget();
    }
    return result;
}

// On success, place points into the map inside controls, so it is good only as long as the caller
// keeps them. The volume is the first volume control of destination 0; a mixer without either one
// is reported as not supported.
mm::MMRESULT AlsaMixers::OpenPlaybackVolume(mm::UINT mixerId,
                                            std::unique_ptr<AlsaMixerControls>& controls,
                                            AlsaMixerMap::ControlPlace& place) {
    // Controls kept from the listing see outside changes only once they take them in.
    if (const auto result = TakeControls(mixerId, controls)) {
        return result;
    }
    if (const auto result = controls->Refresh()) {
        return result;
    }
    const MixerLineEntry* line = controls->Map().Destination(0);
    if (line == nullptr) {
        return mm::MMSYSERR_NOTSUPPORTED;
    }
    const auto volume = std::find_if(
        line->controls.begin(), line->controls.end(),
        [](const MixerControlEntry& control) { return control.kind == ControlKind::Volume; });
    if (volume == line->controls.end()) {
        return mm::MMSYSERR_NOTSUPPORTED;
    }
    place = {line, &*volume};
    return mm::MMSYSERR_NOERROR;
}

AlsaMixers::List AlsaMixers::ListMixers() {
    shared_.configuration.Refresh();
    List listed;
    for (auto& device : CandidateNames(shared_.failures)) {
        std::unique_ptr<AlsaMixerControls> controls;
        if (AlsaMixerControls::Open(shared_.failures, device, controls) == mm::MMSYSERR_NOERROR) {
            // The name and the count are read before the controls move into the entry, as the
            // pointer is empty afterwards.
            std::string cardName = controls->CardName();
            const mm::DWORD destinations = controls->Map().DestinationCount();
            listed.push_back(
                {std::move(device), std::move(cardName), destinations, std::move(controls)});
        }
    }
    return listed;
}

// The reference is good only while the caller holds the lock; anything needed longer has to be
// copied out first.
AlsaMixers::List& AlsaMixers::ListLocked(std::unique_lock<std::mutex>& lock) {
    return list_.Get(lock, [this] { return ListMixers(); });
}

}  // namespace kolebnik::alsa
