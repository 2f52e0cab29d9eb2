#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "settings/InputChoice.h"

namespace kolebnik::alsa {
class AlsaDriver;
}

namespace kolebnik::console {

// The devices to record from, each by the name -D takes: with ALSA, the PCMs its
// configuration names, as `arecord -L` lists them, with their descriptions; then the built-in
// test tone ("tone:FREQ"). Problem says why ALSA listed none. Any thread.
std::vector<settings::TInputDevice> RecordingDevices(bool WithAlsa, std::string& Problem);

// Lists the devices to record from (RecordingDevices; ALSA's when Alsa is given), then the
// mixers with their numbers and the names from their capability records. Returns the exit
// code (0). UI thread, while no device is open.
int ListDevices(std::ostream& Out, alsa::AlsaDriver* Alsa);

}  // namespace kolebnik::console
