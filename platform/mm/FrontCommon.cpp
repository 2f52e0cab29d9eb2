/*
 * Keeps the sound context's driver and answers device counts, wave device choices and format
 * checks from it. Requests find the front through the current sound context; without one there is
 * no driver, and counting reports MMSYSERR_NODRIVER. A count asks the driver through CallOnCopy
 * and remembers the last successful answer. Choosing a wave device counts afresh first, so it too
 * may wait for the driver.
 */
#include "platform/mm/FrontCommon.h"

#include <cstdint>

#include "platform/SoundContext.h"
#include "platform/mm/FrontState.h"
#include "platform/mm/WithinBound.h"

namespace kolebnik::mm {
namespace {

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

// Drops the error, as the callers can return only a number: after a failed count they get the last
// good one, and 0 when there is no driver.
UINT CountOrLast(DeviceKind kind) {
    UINT count = 0;
    CountDevices(kind, &count);
    return count;
}

}  // namespace

namespace front {

void FrontState::InstallDriver(std::shared_ptr<Driver> driver) {
    {
        std::lock_guard lock(driverMutex_);
        driver_ = std::move(driver);
    }
    // Numbers of the previous driver must not stand in for the new one's while it has yet to
    // answer.
    for (auto& count : lastCounts_) {
        count = 0;
    }
    givenUp_.Forget();
}

// Returns a shared pointer, so a call already under way keeps its driver alive when another is
// installed.
std::shared_ptr<Driver> FrontState::InstalledDriver() {
    std::lock_guard lock(driverMutex_);
    return driver_;
}

FrontState* CurrentFront() {
    platform::TSoundContext* context = platform::TSoundContext::Current();
    return context == nullptr ? nullptr : &context->Front();
}

}  // namespace front

void InstallDriver(std::shared_ptr<Driver> driver) {
    if (front::FrontState* state = front::CurrentFront()) {
        state->InstallDriver(std::move(driver));
    }
}

std::shared_ptr<Driver> InstalledDriver() {
    front::FrontState* state = front::CurrentFront();
    return state == nullptr ? nullptr : state->InstalledDriver();
}

// Counting opens every device to see whether it opens now, so it waits for
// the sound server like an open does.
MMRESULT CountDevices(DeviceKind kind, UINT* count) {
    if (count == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    front::FrontState* state = front::CurrentFront();
    auto driver = state == nullptr ? nullptr : state->InstalledDriver();
    if (!driver) {
        *count = 0;
        return MMSYSERR_NODRIVER;
    }
    auto& last = state->LastCount(kind);
    UINT answer = 0;
    const MMRESULT result = front::CallOnCopy(answer, [driver, kind](UINT& counted) {
        counted = AskCount(*driver, kind);
        return MMSYSERR_NOERROR;
    });
    // A failed count leaves the remembered one alone: after a good answer of 2, a failure gives
    // the caller its error and still sets *count to 2.
    if (result == MMSYSERR_NOERROR) {
        last = answer;
    }
    *count = last;
    return result;
}

void RelistDevices() {
    if (const auto driver = InstalledDriver()) {
        driver->RelistDevices();
    }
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
    // Ends the choice for the mapper as well; the remembered count is not used to pick a device.
    if (counted != MMSYSERR_NOERROR) {
        choice.error = counted;
        return choice;
    }
    // A 32-bit -1 widened to a 64-bit UINT_PTR is 0xFFFFFFFF, not UINTPTR_MAX, so both forms are
    // accepted.
    const bool mapper = deviceId == WAVE_MAPPER || deviceId == UINTPTR_MAX;
    // An open of the mapper goes to the driver even when it counts no device
    // now: its own reason ("Connection refused") tells the user more than ours.
    const bool mapperToDriver = mapper && mapperCheck == MapperCheck::LeftToDriver;
    // With a count of 2, numbers 0 and 1 pass and 2 is refused.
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
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes a frame, so 44100 Hz must state 176400 bytes a
    // second.
    const unsigned align = unsigned{format->nChannels} * format->wBitsPerSample / 8;
    return format->nBlockAlign == align &&
           format->nAvgBytesPerSec == format->nSamplesPerSec * align;
}

}  // namespace front
}  // namespace kolebnik::mm
