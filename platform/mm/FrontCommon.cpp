#include "platform/mm/FrontCommon.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/mm/DriverCall.h"

namespace kolebnik::mm {
namespace {
std::mutex driverMutex;
std::shared_ptr<Driver> installedDriver;
// The driver's last answer to each count, for the calls it does not answer.
std::atomic<UINT> lastCounts[3] = {0, 0, 0};

UINT AskCount(Driver& driver, DeviceKind kind) {
    switch (kind) {
        case DeviceKind::WaveIn:
            return driver.WaveInDeviceCount();
        case DeviceKind::WaveOut:
            return driver.WaveOutDeviceCount();
        case DeviceKind::Mixer:
            return driver.MixerDeviceCount();
    }
    return 0;
}

UINT CountOrLast(DeviceKind kind) {
    UINT count = 0;
    CountDevices(kind, &count);
    return count;
}

}  // namespace

void InstallDriver(std::shared_ptr<Driver> driver) {
    std::lock_guard lock(driverMutex);
    installedDriver = std::move(driver);
    for (auto& count : lastCounts) {
        count = 0;
    }
    front::ForgetGivenUpCalls();
}

std::shared_ptr<Driver> InstalledDriver() {
    std::lock_guard lock(driverMutex);
    return installedDriver;
}

// Counting opens every device to see whether it opens now, so it waits for
// the sound server like an open does.
MMRESULT CountDevices(DeviceKind kind, UINT* count) {
    if (count == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto& last = lastCounts[static_cast<int>(kind)];
    auto driver = InstalledDriver();
    if (!driver) {
        *count = 0;
        return MMSYSERR_NODRIVER;
    }
    UINT answer = 0;
    const MMRESULT result = front::CallOnCopy(answer, [driver, kind](UINT& counted) {
        counted = AskCount(*driver, kind);
        return MMSYSERR_NOERROR;
    });
    if (result == MMSYSERR_NOERROR) {
        last = answer;
    }
    *count = last;
    return result;
}

UINT waveInGetNumDevs() {
    return CountOrLast(DeviceKind::WaveIn);
}

UINT waveOutGetNumDevs() {
    return CountOrLast(DeviceKind::WaveOut);
}

UINT mixerGetNumDevs() {
    return CountOrLast(DeviceKind::Mixer);
}

namespace front {

DeviceChoice ChooseWaveDevice(UINT_PTR deviceId, Direction direction, MapperCheck mapperCheck) {
    DeviceChoice choice;
    choice.driver = InstalledDriver();
    UINT count = 0;
    const MMRESULT counted = CountDevices(
        direction == Direction::Input ? DeviceKind::WaveIn : DeviceKind::WaveOut, &count);
    if (counted != MMSYSERR_NOERROR) {
        choice.error = counted;
        return choice;
    }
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
    const unsigned align = unsigned{format->nChannels} * format->wBitsPerSample / 8;
    return format->nBlockAlign == align &&
           format->nAvgBytesPerSec == format->nSamplesPerSec * align;
}

}  // namespace front
}  // namespace kolebnik::mm
