#include "platform/mm/FrontCommon.h"

#include <cstdint>
#include <mutex>

namespace kolebnik::mm {
namespace {
std::mutex driverMutex;
std::shared_ptr<Driver> installedDriver;
}  // namespace

void InstallDriver(std::shared_ptr<Driver> driver) {
    std::lock_guard lock(driverMutex);
    installedDriver = std::move(driver);
}

std::shared_ptr<Driver> InstalledDriver() {
    std::lock_guard lock(driverMutex);
    return installedDriver;
}

UINT waveInGetNumDevs() {
    auto driver = InstalledDriver();
    return driver ? driver->WaveInDeviceCount() : 0;
}

UINT waveOutGetNumDevs() {
    auto driver = InstalledDriver();
    return driver ? driver->WaveOutDeviceCount() : 0;
}

UINT mixerGetNumDevs() {
    auto driver = InstalledDriver();
    return driver ? driver->MixerDeviceCount() : 0;
}

namespace front {

DeviceChoice ChooseWaveDevice(UINT_PTR deviceId, Direction direction, MapperCheck mapperCheck) {
    DeviceChoice choice;
    choice.driver = InstalledDriver();
    if (!choice.driver) {
        choice.error = MMSYSERR_NODRIVER;
        return choice;
    }
    const UINT count = direction == Direction::Input ? choice.driver->WaveInDeviceCount()
                                                     : choice.driver->WaveOutDeviceCount();
    const bool mapper = deviceId == WAVE_MAPPER || deviceId == UINTPTR_MAX;
    // An open of the mapper goes to the driver even when it counts no device
    // now: its own reason ("Connection refused") tells the user more than ours.
    const bool mapperToDriver = mapper && mapperCheck == MapperCheck::LeftToDriver;
    if ((count == 0 && !mapperToDriver) || (!mapper && deviceId >= count)) {
        choice.error = MMSYSERR_BADDEVICEID;
        return choice;
    }
    choice.deviceId = mapper ? -1 : static_cast<int>(deviceId);
    return choice;
}

bool IsUsableFormat(const WAVEFORMATEX* format) {
    if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    const bool channelsOk = format->nChannels == 1 || format->nChannels == 2;
    const bool bitsOk = format->wBitsPerSample == 8 || format->wBitsPerSample == 16;
    if (!channelsOk || !bitsOk || format->nSamplesPerSec == 0) {
        return false;
    }
    const unsigned align = format->nChannels * format->wBitsPerSample / 8;
    return format->nBlockAlign == align &&
           format->nAvgBytesPerSec == format->nSamplesPerSec * align;
}

}  // namespace front
}  // namespace kolebnik::mm
