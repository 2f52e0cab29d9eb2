/*
 * Builds, for each direction, a list of the PCM devices that open now, and answers questions about
 * a device by its place in that list. Count and Find read the same kept list, so a number below
 * the count names the same device until Forget; the listing itself goes through ListDevices,
 * AddCardDevices and OpensNow. CardOf and ProbeCapabilities work from the device's name instead
 * and leave the lists alone. The mapper's name, the lists and the probe results each have their
 * own lock, since they are used independently.
 */
#include "platform/alsa/AlsaDevices.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/alsa/AlsaMixerMap.h"

namespace kolebnik::alsa {
namespace {

const std::string kDefault = "default";

// A device held open here (a card's hardware device is then busy) counts all
// the same, so that the numbers do not shift while it records or plays.
bool OpensNow(AlsaShared& shared, const std::string& name, snd_pcm_stream_t direction) {
    if (shared.held.Contains(name)) {
        return true;
    }
    // Non-blocking, so that a device another program holds fails at once as busy instead of
    // keeping the listing waiting. The open is the whole test; no format is set.
    snd_pcm_t* pcm = nullptr;
    if (shared.failures.Check(snd_pcm_open(&pcm, name.c_str(), direction, SND_PCM_NONBLOCK), name,
                              "") < 0) {
        return false;
    }
    shared.failures.Check(snd_pcm_close(pcm), name, "closing");
    return true;
}

// Appends the card's devices of one direction to the list, in ALSA's order. A card whose control
// device does not open, or whose name cannot be read, adds nothing and does not stop the listing
// of the others.
void AddCardDevices(AlsaShared& shared, int card, snd_pcm_stream_t direction,
                    std::vector<AlsaDevice>& devices) {
    const std::string control = "hw:" + std::to_string(card);
    snd_ctl_t* ctl = nullptr;
    if (shared.failures.Check(snd_ctl_open(&ctl, control.c_str(), 0), control, "") < 0) {
        return;
    }
    // The alloca records live on the stack until the function returns, so they are made once here;
    // inside the loop each round would take more stack.
    snd_ctl_card_info_t* cardInfo = nullptr;
    snd_ctl_card_info_alloca(&cardInfo);
    snd_pcm_info_t* pcmInfo = nullptr;
    snd_pcm_info_alloca(&pcmInfo);
    if (shared.failures.Check(snd_ctl_card_info(ctl, cardInfo), control,
                              "reading the card's name") >= 0) {
        const std::string id = snd_ctl_card_info_get_id(cardInfo);
        const std::string cardName = snd_ctl_card_info_get_name(cardInfo);
        // -1 asks for the first device. Each call replaces the number with the next one and sets
        // -1 again after the last, which ends the loop.
        int device = -1;
        while (shared.failures.Check(snd_ctl_pcm_next_device(ctl, &device), control,
                                     "listing its PCM devices") >= 0 &&
               device >= 0) {
            snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(pcmInfo, 0);
            snd_pcm_info_set_stream(pcmInfo, direction);
            // fails for a device of the other direction only
            if (shared.failures.Check(snd_ctl_pcm_info(ctl, pcmInfo), control,
                                      "reading a PCM device") < 0) {
                continue;
            }
            // The card is named by its id, not its number: id PCH and device 0 give
            // "plughw:CARD=PCH,DEV=0", a form CardOf can take apart again.
            AlsaDevice entry{"plughw:CARD=" + id + ",DEV=" + std::to_string(device),
                             cardName + ": " + snd_pcm_info_get_name(pcmInfo)};
            if (OpensNow(shared, entry.pcmName, direction)) {
                devices.push_back(std::move(entry));
            }
        }
    }
    shared.failures.Check(snd_ctl_close(ctl), control, "closing");
}

// The standard formats: 11025, 22050 and 44100 Hz, each as 8-bit mono,
// 8-bit stereo, 16-bit mono and 16-bit stereo, one bit each in that order.
AlsaDevices::Capabilities TestFormats(AlsaFailures& failures, snd_pcm_t* pcm,
                                      const std::string& name) {
    // The full range of what the device can do stays untouched in one record; the other is the
    // scratch copy that each test narrows.
    snd_pcm_hw_params_t* any = nullptr;
    snd_pcm_hw_params_alloca(&any);
    snd_pcm_hw_params_t* test = nullptr;
    snd_pcm_hw_params_alloca(&test);
    AlsaDevices::Capabilities caps;
    if (failures.Check(snd_pcm_hw_params_any(pcm, any), name, "reading what the device can do") <
        0) {
        return caps;
    }
    unsigned maxChannels = 0;
    if (failures.Check(snd_pcm_hw_params_get_channels_max(any, &maxChannels), name,
                       "reading its channels") >= 0) {
        // A device that reports 6 channels counts as 2, the most the formats below use. The limit
        // also keeps a huge channel count from being cut off in the cast to WORD.
        caps.channels = static_cast<mm::WORD>(std::min(maxChannels, 2u));
    }
    constexpr unsigned kRates[] = {11025, 22050, 44100};
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned bits : {8u, 16u}) {
            for (unsigned channels : {1u, 2u}) {
                // Setting a format or channel count narrows the record for good. Without a fresh
                // copy, the 16-bit tests would fail after 8-bit had been set.
                snd_pcm_hw_params_copy(test, any);
                const auto format = bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
                const bool supported =
                    failures.Check(snd_pcm_hw_params_set_format(pcm, test, format), name,
                                   "testing a format") >= 0 &&
                    failures.Check(snd_pcm_hw_params_set_channels(pcm, test, channels), name,
                                   "testing a format") >= 0 &&
                    failures.Check(snd_pcm_hw_params_test_rate(pcm, test, kRates[r], 0), name,
                                   "testing a format") >= 0;
                if (supported) {
                    // Four bits for each rate: 22050 Hz in 8-bit stereo is 4 * 1 + 0 + 1 = bit 5,
                    // and 44100 Hz in 16-bit stereo is 4 * 2 + 2 + 1 = bit 11.
                    caps.formats |= 1u << (4 * r + (bits == 16 ? 2 : 0) + (channels == 2 ? 1 : 0));
                }
            }
        }
    }
    return caps;
}

}  // namespace

AlsaDevices::AlsaDevices(AlsaShared& shared, std::function<bool()> defaultControlsOpen)
    : shared_(shared), defaultControlsOpen_(std::move(defaultControlsOpen)) {}

// The mapper is in neither list, so changing it needs no Forget; the next Find with a negative
// number returns the new name.
void AlsaDevices::SetMapper(std::string pcmName) {
    const std::lock_guard lock(mapperMutex_);
    mapper_ = pcmName.empty() ? kDefault : std::move(pcmName);
}

mm::UINT AlsaDevices::Count(snd_pcm_stream_t direction) {
    KeptList<List>& kept = ListOf(direction);
    auto lock = kept.Lock();
    return static_cast<mm::UINT>(kept.Get(lock, [&] { return ListDevices(direction); }).size());
}

// Returns a copy, which stays good when the list is forgotten afterwards. Every negative number
// means the mapper, and its name is not checked here: whether it opens shows only at the open.
std::optional<AlsaDevice> AlsaDevices::Find(snd_pcm_stream_t direction, int deviceId) {
    if (deviceId < 0) {
        const std::lock_guard lock(mapperMutex_);
        return AlsaDevice{mapper_, mapper_};
    }
    KeptList<List>& kept = ListOf(direction);
    auto lock = kept.Lock();
    const List& list = kept.Get(lock, [&] { return ListDevices(direction); });
    if (static_cast<std::size_t>(deviceId) >= list.size()) {
        return std::nullopt;
    }
    return list[static_cast<std::size_t>(deviceId)];
}

// The configuration goes first because ListDevices refreshes it before listing. In the other
// order, another thread could list again from the old configuration in between, and that list
// would be kept. The mapper and the probe results stay.
void AlsaDevices::Forget() {
    shared_.configuration.Forget();
    for (auto& list : lists_) {
        list.Forget();
    }
}

KeptList<AlsaDevices::List>& AlsaDevices::ListOf(snd_pcm_stream_t direction) {
    return lists_[direction == SND_PCM_STREAM_CAPTURE ? 1 : 0];
}

// The order here is the device numbering: "default" when it answers, then the devices card by
// card. A device that does not open takes no number, so those after it move up.
AlsaDevices::List AlsaDevices::ListDevices(snd_pcm_stream_t direction) {
    shared_.configuration.Refresh();
    List devices;
    // The callback enters the mixers' list and its lock from within this listing, so the mixers'
    // listing must not ask for wave devices in turn.
    if (defaultControlsOpen_() || OpensNow(shared_, kDefault, direction)) {
        devices.push_back({kDefault, kDefault});
    }
    int card = -1;
    while (shared_.failures.Check(snd_card_next(&card), "cards", "listing the sound cards") >= 0 &&
           card >= 0) {
        AddCardDevices(shared_, card, direction, devices);
    }
    return devices;
}

std::optional<int> AlsaDevices::CardOf(const std::string& pcmName) const {
    const auto colon = pcmName.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    // "plughw:CARD=PCH,DEV=0" leaves "CARD=PCH,DEV=0"; the card starts at 5 and ends at the comma,
    // giving "PCH". "hw:1,0" has no key, so it starts at 0 and gives "1". Without a comma the
    // length is larger than what is left, and substr stops at the end.
    const std::string args = pcmName.substr(colon + 1);
    const auto key = args.find("CARD=");
    const auto start = key == std::string::npos ? 0 : key + 5;
    const std::string card = args.substr(start, args.find(',', start) - start);
    // ALSA takes a card's number or its id here. A card it does not know gives a negative result,
    // and so nullopt, just as for a name without a card.
    const int index =
        shared_.failures.Check(snd_card_get_index(card.c_str()), pcmName, "finding its card");
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
}

void AlsaDevices::ProbeCapabilities(const AlsaDevice& device, snd_pcm_stream_t direction,
                                    mm::DWORD& formats, mm::WORD& channels,
                                    char (&name)[mm::MAXPNAMELEN]) {
    // A device held open here is busy for the probe: it keeps what it showed
    // before it was opened.
    const auto key = std::make_pair(device.pcmName, direction);
    // A device that does not open is no error to the caller: all three outputs are still filled,
    // from the last probe or with zeros.
    Capabilities caps;
    snd_pcm_t* pcm = nullptr;
    if (shared_.failures.Check(
            snd_pcm_open(&pcm, device.pcmName.c_str(), direction, SND_PCM_NONBLOCK), device.pcmName,
            "") >= 0) {
        caps = TestFormats(shared_.failures, pcm, device.pcmName);
        shared_.failures.Check(snd_pcm_close(pcm), device.pcmName, "closing");
        const std::lock_guard lock(probedMutex_);
        probed_[key] = caps;
    } else {
        const std::lock_guard lock(probedMutex_);
        // A device that was never probed gets an entry of zeros here, which the next probe that
        // opens it replaces.
        caps = probed_[key];
    }
    formats = caps.formats;
    channels = caps.channels;
    CopyName(name, device.displayName);
}

}  // namespace kolebnik::alsa
