#pragma once

#include <ostream>

namespace kolebnik::alsa {
class AlsaDriver;
}

namespace kolebnik::console {

// Lists the installed driver's wave input, wave output and mixer devices with the numbers the
// window and the component use (-1 the wave mapper, 0 ALSA's "default", 1.. the cards) and
// their names from the capability records; with the ALSA driver also each wave device's ALSA
// name, as -D takes it. Returns the exit code (0). UI thread, while no device is open.
int ListDevices(std::ostream& Out, alsa::AlsaDriver* Alsa);

}  // namespace kolebnik::console
