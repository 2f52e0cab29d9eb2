/*
 * Opens one mixer device, flattens its lines and control IDs into a linked list, and answers
 * volume, mute, peak, name and report requests with the help of that list. Loading walks the
 * destinations with their sources and hands what it finds to StoreDetails, which appends a node
 * per line and adds controls to the newest node. Volume, mute and peak requests look a line up by
 * destination and source, then reach the device through the control IDs. FMixerOpen gates the
 * requests and is true only after a complete load. Device notifications arrive at the object's own
 * window and are passed on as events.
 */
#include "audio/TMixerSettings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace kolebnik::audio {
namespace {

std::uint16_t Low16(std::uintmax_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// The driver's fixed-size name fields need not end in a zero.
template <std::size_t N>
std::string_view FixedText(const char (&text)[N]) {
    // The view points into the caller's record and is valid only as long as that record;
    // StoreDetails copies the name into the node.
    return {text, static_cast<std::size_t>(std::find(text, text + N, '\0') - text)};
}

mm::MIXERLINEA LineRequest(mm::DWORD destination, mm::DWORD source) {
    mm::MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwDestination = destination;
    line.dwSource = source;
    return line;
}

// Index n of a name list is line n. A device that numbers its lines out of
// order must not break the list, so a place past the end appends.
void InsertName(std::vector<std::string>& names, std::size_t index, const std::string& name) {
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(std::min(index, names.size())), name);
}

// Returns the first match in list order, the device node at the head included, or null when
// nothing matches or the list is empty.
template <class Match>
TMixDetails* FindNode(TMixDetails* head, Match match) {
    for (TMixDetails* node = head; node != nullptr; node = node->Next.get()) {
        if (match(*node)) {
            return node;
        }
    }
    return nullptr;
}

// The front's one table of words serves the mixer's codes too.
std::string WithDriverText(std::string message, mm::MMRESULT code) {
    char text[512] = {};
    mm::waveOutGetErrorTextA(code, text, 255);
    if (text[0] != '\0') {
        message += std::string(": ") + text;
    }
    return message;
}

mm::DWORD VolumeChannels(const TMixDetails& line) {
    return line.Mono ? 1 : 2;
}

}  // namespace

TMixerSettings::TMixerSettings(TSharedSettings& Shared, const TAudioEvents& Events)
    : FShared(Shared), FEvents(Events) {
    // The window exists before the device is opened: the open names it as the
    // receiver of the device's notifications.
    FMixerWindow =
        platform::AllocateHWnd([this](platform::TMessage& message) { MixerWndProc(message); });
    LoadMixer(FShared.MixerDeviceID());
}

TMixerSettings::~TMixerSettings() {
    FNames.clear();
    // The device is closed before its window goes, since the open device sends its notifications
    // there.
    ReleaseDevice();
    if (FMixerWindow != 0) {
        platform::DeallocateHWnd(FMixerWindow);
    }
}

bool TMixerSettings::LoadMixer(std::int32_t mixerDeviceId) {
    // Released before the new device is tried, so a failed load leaves no mixer open for requests,
    // not even the former one.
    ReleaseDevice();
    const bool loaded = ListDevice(mixerDeviceId);
    // Set last, after the whole list exists, so requests and notifications do not work on a
    // half-built list.
    FMixerOpen = loaded;
    return loaded;
}

void TMixerSettings::ChangeDevice(std::int32_t mixerDeviceId) {
    LoadMixer(mixerDeviceId);
}

// A failure past the open leaves the device open with the nodes made so far;
// the next load or the destruction releases both.
bool TMixerSettings::ListDevice(std::int32_t mixerDeviceId) {
    mm::UINT devices = 0;
    if (mm::CountDevices(mm::DeviceKind::Mixer, &devices) == mm::MMSYSERR_NOTRESPONDING) {
        FShared.SetErrorMsg(
            WithDriverText("Could not count the mixer devices", mm::MMSYSERR_NOTRESPONDING));
        return false;
    }
    if (devices == 0) {
        FShared.SetErrorMsg("No mixer device is present");
        return false;
    }
    const auto deviceId = static_cast<mm::UINT>(mixerDeviceId);
    mm::MIXERCAPSA caps{};
    if (const mm::MMRESULT got = mm::mixerGetDevCapsA(deviceId, &caps, sizeof caps)) {
        FShared.SetErrorMsg(WithDriverText("Could not read the mixer device's capabilities", got));
        return false;
    }
    if (const mm::MMRESULT opened =
            mm::mixerOpen(&FMixerHandle, deviceId, FMixerWindow, 0, mm::CALLBACK_WINDOW)) {
        FShared.SetErrorMsg(WithDriverText("Could not open the mixer device", opened));
        return false;
    }
    TMixDetails* last = nullptr;
    // Made only after a successful open: ReleaseDevice takes a non-null FLines as the sign that a
    // handle must be closed.
    StoreDetails(TDetailsKind::Device, last, {.Name = FixedText(caps.szPname)});
    // A destination's own line comes before its sources, and destinations go in rising order.
    // StoreDetails numbers the sources by this order and MixerReport groups them by it.
    for (mm::DWORD d = 0; d < caps.cDestinations; ++d) {
        auto destination = LineRequest(d, 0);
        if (const mm::MMRESULT got = mm::mixerGetLineInfoA(FMixerHandle, &destination,
                                                           mm::MIXER_GETLINEINFOF_DESTINATION)) {
            FShared.SetErrorMsg(WithDriverText("Could not read the mixer's lines", got));
            return false;
        }
        const bool speakers =
            destination.dwComponentType == mm::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        // A line whose controls cannot be read still keeps its node, so the source numbers after
        // it do not shift. Sources inherit the speakers mark of their destination.
        ReadLineControls(destination, speakers, last);
        for (mm::DWORD s = 0; s < destination.cConnections; ++s) {
            auto source = LineRequest(d, s);
            if (const mm::MMRESULT got =
                    mm::mixerGetLineInfoA(FMixerHandle, &source, mm::MIXER_GETLINEINFOF_SOURCE)) {
                FShared.SetErrorMsg(WithDriverText("Could not read the mixer's lines", got));
                return false;
            }
            ReadLineControls(source, speakers, last);
        }
    }
    // A device without destinations counts as not loaded, though it stays open until the next
    // release.
    return caps.cDestinations > 0;
}

bool TMixerSettings::ReadLineControls(const mm::MIXERLINEA& line, bool speakers,
                                      TMixDetails*& last) {
    StoreDetails(TDetailsKind::Line, last,
                 {.Destination = Low16(line.dwDestination),
                  .Name = FixedText(line.szName),
                  .Speakers = speakers});
    if (line.cControls == 0) {
        return true;
    }
    std::vector<mm::MIXERCONTROLA> controls(line.cControls);
    mm::MIXERLINECONTROLSA request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line.dwLineID;
    request.cControls = line.cControls;
    request.cbmxctrl = sizeof(mm::MIXERCONTROLA);
    request.pamxctrl = controls.data();
    if (mm::mixerGetLineControlsA(FMixerHandle, &request, mm::MIXER_GETLINECONTROLSF_ALL) !=
        mm::MMSYSERR_NOERROR) {
        return false;
    }
    for (const auto& control : controls) {
        ReadLineControl(control, line, last);
    }
    return true;
}

// Reads the current value of a volume, mute or peak-meter control and records it with its ID on
// the newest node. Other control types are passed over, and so is a control whose value cannot be
// read: the node then does not learn its ID.
void TMixerSettings::ReadLineControl(const mm::MIXERCONTROLA& control, const mm::MIXERLINEA& line,
                                     TMixDetails*& last) {
    TDetailsKind kind;
    mm::DWORD channels = line.cChannels;
    switch (control.dwControlType) {
        case mm::MIXERCONTROL_CONTROLTYPE_VOLUME:
            kind = TDetailsKind::Volume;
            break;
        case mm::MIXERCONTROL_CONTROLTYPE_MUTE:
            kind = TDetailsKind::Mute;
            channels = 1;
            break;
        case mm::MIXERCONTROL_CONTROLTYPE_PEAKMETER:
            kind = TDetailsKind::Peak;
            break;
        default:
            return;
    }
    // The device fills one value per channel asked for; a line with more than
    // two channels keeps only the first two.
    std::vector<mm::DWORD> values(std::max<mm::DWORD>(2, channels));
    // values[1] is handed on below even when one channel was asked for, which is why the array has
    // at least two entries.
    if (ReadControl(control.dwControlID, channels, values.data()) != mm::MMSYSERR_NOERROR) {
        return;
    }
    StoreDetails(kind, last,
                 {.ControlID = control.dwControlID,
                  .Value1 = values[0],
                  .Value2 = values[1],
                  .OneChannel = line.cChannels == 1});
}

// Device and Line create a node and move last to it; the other kinds write to the node last points
// at, so a line's controls must be stored before the next line. The list owns the nodes, and last
// merely points into it.
void TMixerSettings::StoreDetails(TDetailsKind kind, TMixDetails*& last, const TDetailsData& data) {
    if (kind == TDetailsKind::Device) {
        FLines = std::make_unique<TMixDetails>();
        FLines->Name = data.Name;
        last = FLines.get();
        return;
    }
    if (!FLines || last == nullptr) {
        return;
    }
    switch (kind) {
        case TDetailsKind::Line: {
            auto node = std::make_unique<TMixDetails>();
            node->Destination = data.Destination;
            // A node with the same destination as the one before gets the next number, otherwise
            // counting restarts at 0. Destination 0 with two sources followed by destination 1
            // gives 0, 1, 2, 0. The head's destination is 65535, so the first line starts at 0
            // too.
            node->Source = last->Destination == data.Destination ? Low16(last->Source + 1u) : 0;
            node->Name = data.Name;
            node->Speakers = data.Speakers;
            // The flag holds until a mute control is stored. A mono line with volume but no mute
            // has 128 + 64 = 192; storing its mute leaves 64.
            node->Flags = MixFlagNoMute;
            last->Next = std::move(node);
            last = last->Next.get();
            break;
        }
        case TDetailsKind::Mute:
            // The first mute control of a line wins; for volume and peak a later one replaces the
            // earlier.
            if (last->MuteID == NoControl) {
                last->MuteID = data.ControlID;
                last->Muted = data.Value1 != 0;
                last->HasControls = true;
                last->Flags &= static_cast<std::uint16_t>(~MixFlagNoMute);
            }
            break;
        case TDetailsKind::Volume:
            last->VolumeID = data.ControlID;
            last->Left = Low16(data.Value1);
            if (data.OneChannel) {
                last->Mono = true;
                last->Flags |= MixFlagOneChannel;
            } else {
                last->Right = Low16(data.Value2);
            }
            last->HasControls = true;
            break;
        case TDetailsKind::Peak:
            // HasControls is left alone, so SourceNames shows a line with just a peak meter as an
            // empty string.
            last->PeakID = data.ControlID;
            last->PeakChannels = data.OneChannel ? 1 : 2;
            break;
        case TDetailsKind::Device:
            break;
    }
}

// ReadControl and WriteControl pass an uninitialised record, so what the device reads must be set
// here. cbDetails is the size of one value, not of the array.
void TMixerSettings::PrepareDetails(mm::MIXERCONTROLDETAILS& details, mm::DWORD controlId,
                                    mm::DWORD channels, mm::DWORD* values) {
    details.cbStruct = sizeof details;
    details.dwControlID = controlId;
    details.cChannels = channels;
    details.cMultipleItems = 0;
    details.cbDetails = sizeof(mm::DWORD);
    details.paDetails = values;
}

mm::MMRESULT TMixerSettings::ReadControl(mm::DWORD controlId, mm::DWORD channels,
                                         mm::DWORD* values) const {
    mm::MIXERCONTROLDETAILS details;
    PrepareDetails(details, controlId, channels, values);
    return mm::mixerGetControlDetailsA(FMixerHandle, &details, mm::MIXER_GETCONTROLDETAILSF_VALUE);
}

mm::MMRESULT TMixerSettings::WriteControl(mm::DWORD controlId, mm::DWORD channels,
                                          mm::DWORD* values) {
    mm::MIXERCONTROLDETAILS details;
    PrepareDetails(details, controlId, channels, values);
    return mm::mixerSetControlDetails(FMixerHandle, &details, mm::MIXER_SETCONTROLDETAILSF_VALUE);
}

// The returned pointer is valid until the list is released, which a reload does.
TMixDetails* TMixerSettings::FindLine(std::uint16_t Destination, std::uint16_t Source) const {
    return FindNode(FLines.get(), [=](const TMixDetails& node) {
        return node.Destination == Destination && node.Source == Source;
    });
}

// Reads volume, then mute, from the device. Flags is set before the first read and the volumes
// before the mute read, so a call that returns false may have changed them. A closed mixer or an
// unknown line returns false without a message.
bool TMixerSettings::GetLineVolume(std::uint16_t Destination, std::uint16_t Source,
                                   std::uint16_t& LeftVolume, std::uint16_t& RightVolume,
                                   bool& Muted, std::uint8_t& Flags) {
    if (!FMixerOpen) {
        return false;
    }
    const TMixDetails* line = FindLine(Destination, Source);
    if (line == nullptr) {
        return false;
    }
    Flags = static_cast<std::uint8_t>(line->Flags & 0xFF);
    // Asked even when the line has no such control: the device's refusal is
    // what the caller sees.
    std::array<mm::DWORD, 2> values{};
    if (const mm::MMRESULT read =
            ReadControl(line->VolumeID, VolumeChannels(*line), values.data())) {
        FShared.SetErrorMsg(WithDriverText("Volume GetControlError in Mixer", read));
        return false;
    }
    LeftVolume = Low16(values[0]);
    RightVolume = line->Mono ? LeftVolume : Low16(values[1]);
    if (const mm::MMRESULT read = ReadControl(line->MuteID, 1, values.data())) {
        FShared.SetErrorMsg(WithDriverText("Mute GetControlError in Mixer", read));
        return false;
    }
    Muted = values[0] != 0;
    return true;
}

// Unlike GetLineVolume, this skips a control the line lacks, so a line with neither returns true
// with nothing written. Volume goes first: if it fails, mute is not touched; if mute fails, the
// new volume stays.
bool TMixerSettings::SetLineVolume(std::uint16_t Destination, std::uint16_t Source,
                                   std::uint16_t LeftVolume, std::uint16_t RightVolume, bool Mute) {
    if (!FMixerOpen) {
        FShared.SetErrorMsg("No mixer device is open");
        return false;
    }
    const TMixDetails* line = FindLine(Destination, Source);
    if (line == nullptr) {
        return false;
    }
    // Reset only once the line is found; the returns above leave the code of the former write.
    FLastWriteError = mm::MMSYSERR_NOERROR;
    if (line->VolumeID < NoControl) {
        std::array<mm::DWORD, 2> values{LeftVolume, RightVolume};
        FLastWriteError = WriteControl(line->VolumeID, VolumeChannels(*line), values.data());
        if (FLastWriteError != mm::MMSYSERR_NOERROR) {
            FShared.SetErrorMsg(WithDriverText("Volume SetControlError in Mixer", FLastWriteError));
            return false;
        }
    }
    if (line->MuteID < NoControl) {
        std::array<mm::DWORD, 2> values{Mute ? 1u : 0u, 0};
        FLastWriteError = WriteControl(line->MuteID, 1, values.data());
        if (FLastWriteError != mm::MMSYSERR_NOERROR) {
            FShared.SetErrorMsg(WithDriverText("Mute SetControlError in Mixer", FLastWriteError));
            return false;
        }
    }
    return true;
}

// PeakChannels is 0 until a peak meter is stored, so a line without one is not found. Failures
// here set no message.
bool TMixerSettings::GetLinePeak(std::uint16_t Destination, std::uint16_t Source,
                                 std::int32_t& First, std::int32_t& Second) {
    if (!FMixerOpen) {
        return false;
    }
    const TMixDetails* line = FindNode(FLines.get(), [=](const TMixDetails& node) {
        return node.Destination == Destination && node.Source == Source && node.PeakChannels > 0;
    });
    if (line == nullptr) {
        return false;
    }
    std::array<mm::DWORD, 2> values{};
    if (ReadControl(line->PeakID, line->PeakChannels, values.data()) != mm::MMSYSERR_NOERROR) {
        return false;
    }
    First = static_cast<std::int32_t>(values[0]);
    Second = line->PeakChannels == 2 ? static_cast<std::int32_t>(values[1]) : First;
    return true;
}

// Rebuilds FNames and returns a reference to it. SourceNames uses the same list, so the next call
// of either replaces what the caller sees.
const std::vector<std::string>& TMixerSettings::DestinationNames() {
    FNames.clear();
    if (FMixerOpen) {
        for (const TMixDetails* node = FLines.get(); node != nullptr; node = node->Next.get()) {
            // Source 0 marks a destination's own line; the device node holds 65535 and is left
            // out.
            if (node->Source == 0) {
                InsertName(FNames, node->Destination, node->Name);
            }
        }
    }
    return FNames;
}

const std::vector<std::string>& TMixerSettings::SourceNames(std::uint16_t Destination) {
    FNames.clear();
    // An open mixer has a device node, so FLines is not null here.
    if (FMixerOpen) {
        // The device node never counts, even for destination 65535.
        for (const TMixDetails* node = FLines->Next.get(); node != nullptr;
             node = node->Next.get()) {
            if (node->Destination == Destination) {
                // A line without volume and mute keeps its place, so that an
                // item index always equals the source number.
                InsertName(FNames, node->Source, node->HasControls ? node->Name : std::string());
            }
        }
    }
    return FNames;
}

bool TMixerSettings::MixerReport(std::string& Name, std::string& Report) {
    Name.clear();
    Report.clear();
    if (!FMixerOpen) {
        return false;
    }
    const mm::UINT devices = mm::mixerGetNumDevs();
    if (devices == 0) {
        Report = "Mixer not present";
        return false;
    }
    Name = FLines->Name;
    Report = "Mixer devices present: " + std::to_string(devices) + ". DeviceID " +
             std::to_string(FShared.MixerDeviceID()) + " has:";
    // The number of the next destination to begin. Its own line matches and raises the count, so
    // its sources no longer match and are appended: nodes of destinations 0, 0, 0, 1 give one line
    // with two sources, then a new line.
    std::uint16_t destination = 0;
    for (const TMixDetails* node = FLines->Next.get(); node != nullptr; node = node->Next.get()) {
        if (node->Destination == destination) {
            Report += "\r\n" + node->Name + ": ";
            ++destination;
        } else {
            Report += node->Name + ", ";
        }
    }
    return true;
}

// A control change raises one event with the low 16 bits of the mixer handle and of the control
// ID, and a second with destination and source if the ID belongs to a listed volume or mute
// control.
void TMixerSettings::MixerWndProc(platform::TMessage& message) {
    if (message.Msg == mm::MM_MIXM_LINE_CHANGE) {
        AnnounceLoss(message);
    }
    if (message.Msg != mm::MM_MIXM_CONTROL_CHANGE || !FMixerOpen || !FEvents.OnMixerChange) {
        return;
    }
    const auto controlId = static_cast<mm::DWORD>(message.LParam);
    // The line is found before the first event: its handler may reload the list.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> line;
    if (const TMixDetails* node = FindNode(
            FLines.get(),
            [=](const TMixDetails& n) { return n.VolumeID == controlId || n.MuteID == controlId; });
        node != nullptr) {
        line.emplace(node->Destination, node->Source);
    }
    // A copy, so both events reach the same handler even if the first call replaces it.
    const TNotifyMixerChange handler = FEvents.OnMixerChange;
    handler(Low16(message.WParam), Low16(static_cast<std::uintmax_t>(message.LParam)));
    if (line) {
        handler(line->first, line->second);
    }
}

// A loss told by a handle released since (the mixer was reopened meanwhile) is
// no news; should a new handle reuse the old one's address, the owner merely
// reopens a working mixer once more.
void TMixerSettings::AnnounceLoss(const platform::TMessage& message) {
    const bool ofThisHandle =
        message.WParam == reinterpret_cast<platform::WPARAM>(FMixerHandle) && FMixerOpen;
    if (ofThisHandle && static_cast<mm::DWORD>(message.LParam) == mm::MIXER_LINEID_DEVICE_LOST &&
        FEvents.OnMixerLost) {
        FEvents.OnMixerLost();
    }
}

void TMixerSettings::ReleaseDevice() {
    // Cleared first, so a notification during the close finds no open mixer.
    FMixerOpen = false;
    // A second call finds no list and closes nothing, which keeps the handle from being closed
    // twice.
    if (FLines) {
        mm::mixerClose(FMixerHandle);
        FMixerHandle = nullptr;
    }
    ReleaseLines();
}

void TMixerSettings::ReleaseLines() {
    // One node at a time: a recursive release of a long list could exhaust the
    // stack.
    std::unique_ptr<TMixDetails> node = std::move(FLines);
    while (node) {
        // The assignment takes Next out of the node before deleting it, so the deleted node has no
        // successor left to release.
        node = std::move(node->Next);
    }
}

}  // namespace kolebnik::audio
