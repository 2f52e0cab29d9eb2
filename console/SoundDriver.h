#pragma once
// The sound driver a device choice asks for, shared by the window and the console mode.

#include <memory>

#include "console/ConsoleOptions.h"
#include "platform/alsa/AlsaDriver.h"

namespace kolebnik::console {

// UI thread, before any device is opened: installs the simulated test tone or the ALSA
// driver (with Choice.Device as the wave mapper's device). Returns the ALSA driver, or null
// for the test tone.
std::shared_ptr<alsa::AlsaDriver> InstallSoundDriver(const TDeviceChoice& Choice);

}  // namespace kolebnik::console
