/*
 * Prints what the console can record from, then the mixers. ListDevices runs the two listings in
 * turn and returns 0 whatever they find: a failure of ALSA or of a mixer becomes a line of text in
 * the listing. The Alsa pointer is only tested for null, to decide whether ALSA's names are asked
 * for.
 */
#include "console/DeviceList.h"

#include <cstring>
#include <sstream>
#include <string>

#include "platform/alsa/AlsaDriver.h"
#include "platform/alsa/AlsaPcmNames.h"
#include "platform/mm/mm.h"

namespace kolebnik::console {
namespace {

// A name, then its description indented below it, line by line, as `arecord -L` shows them.
void WriteNamed(std::ostream& Out, const std::string& Name, const std::string& Description) {
    Out << Name << '\n';
    std::istringstream lines(Description);
    // A description's closing newline adds no blank line, and an empty description leaves the name
    // alone.
    for (std::string line; std::getline(lines, line);) {
        Out << "    " << line << '\n';
    }
}

void ListRecordingDevices(std::ostream& Out, alsa::AlsaDriver* Alsa) {
    Out << "Recording devices, each usable as -D NAME:\n";
    std::string problem;
    const std::vector<settings::TInputDevice> devices = RecordingDevices(Alsa != nullptr, problem);
    // The loop below still runs after a problem, since the test tone is in the list even then.
    if (!problem.empty()) {
        Out << "    (ALSA lists none: " << problem << ")\n";
    }
    for (const settings::TInputDevice& device : devices) {
        WriteNamed(Out, device.Name, device.Description);
    }
}

std::string DriverText(mm::MMRESULT Code) {
    char text[256] = {};
    mm::waveInGetErrorTextA(Code, text, sizeof text);
    return text;
}

std::string MixerName(mm::UINT Id) {
    mm::MIXERCAPSA caps{};
    const mm::MMRESULT result = mm::mixerGetDevCapsA(Id, &caps, sizeof caps);
    if (result != mm::MMSYSERR_NOERROR) {
        return "(capabilities unreadable: " + DriverText(result) + ")";
    }
    // The length is bounded by the field, so a name that fills szPname without a terminating zero
    // is not read past its end.
    return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
}

void ListMixers(std::ostream& Out) {
    Out << "Mixers (0 is ALSA's \"default\" control device, 1.. the cards):\n";
    mm::UINT count = 0;
    if (const mm::MMRESULT counted = mm::CountDevices(mm::DeviceKind::Mixer, &count);
        counted == mm::MMSYSERR_NOTRESPONDING) {
        Out << "    (none counted: " << DriverText(counted) << ")\n";
        return;
    }
    if (count == 0) {
        Out << "    (none)\n";
    }
    for (mm::UINT id = 0; id < count; ++id) {
        const std::string number = std::to_string(id);
        // Right-aligns the number in four columns: id 7 gets three spaces, id 12 two. The min
        // keeps the unsigned subtraction from wrapping at five digits or more.
        Out << std::string(4 - std::min<std::size_t>(number.size(), 4), ' ') << number << "  "
            << MixerName(id) << '\n';
    }
}

}  // namespace

std::vector<settings::TInputDevice> RecordingDevices(bool WithAlsa, std::string& Problem) {
    std::vector<settings::TInputDevice> devices;
    if (WithAlsa) {
        alsa::AlsaFailures failures;
        const alsa::PcmNameList list = alsa::PcmNames(failures, SND_PCM_STREAM_CAPTURE);
        // Set only with ALSA; otherwise Problem keeps the caller's value, so it must come in
        // empty.
        Problem = list.error;
        for (const alsa::PcmName& device : list.names) {
            devices.push_back({device.name, device.description});
        }
    }
    devices.push_back(
        {"tone:FREQ", "The built-in test tone of FREQ Hz (above 0, below 24000) on both channels"});
    return devices;
}

int ListDevices(std::ostream& Out, alsa::AlsaDriver* Alsa) {
    ListRecordingDevices(Out, Alsa);
    ListMixers(Out);
    return 0;
}

}  // namespace kolebnik::console
