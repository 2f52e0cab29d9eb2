#include "console/SoundDriver.h"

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
        driver->SetMapperDevice(Choice.Device);
    }
    mm::InstallDriver(driver);
    return driver;
}

}  // namespace kolebnik::console
