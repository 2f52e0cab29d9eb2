#pragma once

#include <ostream>

namespace kolebnik::alsa {
class AlsaDriver;
}

namespace kolebnik::console {

// Lists the devices to record from, each by the name -D takes (with the ALSA driver as
// `arecord -L` names them, with their descriptions; without it the built-in test tone), then
// the mixers with their numbers and the names from their capability records. Returns the exit
// code (0). UI thread, while no device is open.
int ListDevices(std::ostream& Out, alsa::AlsaDriver* Alsa);

}  // namespace kolebnik::console
