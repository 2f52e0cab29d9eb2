#pragma once
// The sound driver a device choice asks for, shared by the window and the console mode.

#include <memory>
#include <string>

#include "console/ConsoleOptions.h"
#include "platform/alsa/AlsaDriver.h"

namespace kolebnik::console {

// UI thread, before any device is opened: installs the simulated test tone or the ALSA
// driver (with Choice.Device as the wave mapper's device). Returns the ALSA driver, or null
// for the test tone.
std::shared_ptr<alsa::AlsaDriver> InstallSoundDriver(const TDeviceChoice& Choice);

// The name a clock calibration of the chosen device is saved under: its ALSA name, "default"
// for ALSA's default device, "tone" for the test tone (whatever its frequency: it is one
// simulated device with one clock). Any thread.
std::string CalibrationDeviceName(const TDeviceChoice& Choice);

// The choice's name as -D takes it: "default" when none was given, "tone:FREQ" for the test
// tone. Any thread.
std::string DeviceNameOf(const TDeviceChoice& Choice);

}  // namespace kolebnik::console
