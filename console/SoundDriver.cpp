/*
 * Turns a device choice into an installed driver and into the names it goes by; in every function
 * here a test tone frequency, when set, wins over a device name.
 */
#include "console/SoundDriver.h"

#include "measure/ResultWriter.h"
#include "platform/mm/Driver.h"
#include "platform/sim/SimDriver.h"

namespace kolebnik::console {

std::shared_ptr<alsa::AlsaDriver> InstallSoundDriver(const TDeviceChoice& Choice) {
    if (Choice.ToneHz) {
        sim::SimDriver::InstallTestTone(*Choice.ToneHz);
        return nullptr;
    }
    auto driver = std::make_shared<alsa::AlsaDriver>();
    if (!Choice.Device.empty()) {
        // Set before the driver is installed, so that it is never in place without the chosen
        // device.
        driver->SetMapperDevice(Choice.Device);
    }
    mm::InstallDriver(driver);
    return driver;
}

std::string CalibrationDeviceName(const TDeviceChoice& Choice) {
    if (Choice.ToneHz) {
        return "tone";
    }
    return Choice.Device.empty() ? "default" : Choice.Device;
}

std::string DeviceNameOf(const TDeviceChoice& Choice) {
    if (Choice.ToneHz) {
        return "tone:" + FullPrecisionText(*Choice.ToneHz);
    }
    return Choice.Device.empty() ? "default" : Choice.Device;
}

}  // namespace kolebnik::console
