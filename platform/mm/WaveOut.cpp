// Wave output: the front keeps each open device's queue of written headers;
// the driver pulls their bytes in order and has the fully pulled ones
// returned once it has handed them to the device. Locks as for wave input:
// the queue lock for the queue and the headers, the callback lock around
// every return to the client, so returns stay in order and a reset waits for
// a callback in progress.

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/mm/FrontCommon.h"
#include "platform/mm/Registry.h"

namespace kolebnik::mm {

struct WaveOutHandle final : WaveOutPort {
    WaveOutHandle(std::shared_ptr<Driver> d, int id, DWORD flags, DWORD_PTR callback,
                  DWORD_PTR instance)
        : driver(std::move(d)), deviceId(id), client(flags, callback, instance) {}

    std::size_t Pull(std::uint8_t* dest, std::size_t maxBytes) override;
    void ReturnPulled() override;
    std::optional<std::size_t> HeadLeft() override;

    WAVEHDR* PopHeadLocked();
    void Return(WAVEHDR* header) {
        client.Notify(this, MM_WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    }

    std::shared_ptr<Driver> driver;
    int deviceId;
    front::ClientCallback<HWAVEOUT> client;
    std::unique_ptr<WaveOutStream> stream;

    std::mutex callbackMutex;
    std::mutex queueMutex;
    std::deque<WAVEHDR*> queue;
    std::size_t pulledHeaders = 0;  // the first pulledHeaders of the queue are fully pulled
    DWORD pullOffset = 0;           // bytes pulled of the next one
};

namespace {

HandleRegistry<WaveOutHandle>& Handles() {
    static HandleRegistry<WaveOutHandle> registry;
    return registry;
}

}  // namespace

WAVEHDR* WaveOutHandle::PopHeadLocked() {
    if (queue.empty()) {
        return nullptr;
    }
    WAVEHDR* header = queue.front();
    queue.pop_front();
    if (pulledHeaders > 0) {
        --pulledHeaders;
    } else {
        pullOffset = 0;
    }
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    return header;
}

std::size_t WaveOutHandle::Pull(std::uint8_t* dest, std::size_t maxBytes) {
    std::lock_guard queueLock(queueMutex);
    std::size_t copied = 0;
    while (pulledHeaders < queue.size()) {
        WAVEHDR* header = queue[pulledHeaders];
        const std::size_t n =
            std::min<std::size_t>(header->dwBufferLength - pullOffset, maxBytes - copied);
        std::memcpy(dest + copied, header->lpData + pullOffset, n);
        copied += n;
        pullOffset += static_cast<DWORD>(n);
        if (pullOffset != header->dwBufferLength) {
            break;
        }
        ++pulledHeaders;
        pullOffset = 0;
        // A pull that has filled dest stops at the header it finished; one
        // that has given nothing yet passes over empty headers, so that an
        // empty header is returned rather than stuck.
        if (copied == maxBytes && copied > 0) {
            break;
        }
    }
    return copied;
}

std::optional<std::size_t> WaveOutHandle::HeadLeft() {
    std::lock_guard queueLock(queueMutex);
    if (pulledHeaders >= queue.size()) {
        return std::nullopt;
    }
    return queue[pulledHeaders]->dwBufferLength - pullOffset;
}

void WaveOutHandle::ReturnPulled() {
    std::lock_guard callbackLock(callbackMutex);
    for (;;) {
        WAVEHDR* header = nullptr;
        {
            std::lock_guard queueLock(queueMutex);
            if (pulledHeaders > 0) {
                header = PopHeadLocked();
            }
        }
        if (header == nullptr) {
            return;
        }
        Return(header);
    }
}

namespace {

// A volume call names an open handle or, failing that, a device number.
front::DeviceChoice VolumeDevice(HWAVEOUT hwo) {
    if (WaveOutHandle* h = Handles().Find(hwo)) {
        return {h->driver, h->deviceId, MMSYSERR_NOERROR};
    }
    const auto id = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(hwo));
    const UINT_PTR deviceArg = id < 0 ? WAVE_MAPPER : static_cast<UINT_PTR>(id);
    if (id < -1) {
        return {nullptr, -1, MMSYSERR_BADDEVICEID};
    }
    return front::ChooseWaveDevice(deviceArg, front::Direction::Output);
}

}  // namespace

MMRESULT waveOutGetDevCapsA(UINT_PTR uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc) {
    if (pwoc == nullptr || cbwoc != sizeof(WAVEOUTCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    auto choice = front::ChooseWaveDevice(uDeviceID, front::Direction::Output);
    if (choice.error != MMSYSERR_NOERROR) {
        return choice.error;
    }
    *pwoc = {};
    return choice.driver->WaveOutCaps(choice.deviceId, *pwoc);
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
    if (!front::ClientCallback<HWAVEOUT>::IsValidFlags(fdwOpen)) {
        return MMSYSERR_INVALFLAG;
    }
    if (phwo == nullptr && (fdwOpen & WAVE_FORMAT_QUERY) == 0) {
        return MMSYSERR_INVALPARAM;
    }
    auto choice = front::ChooseWaveDevice(uDeviceID, front::Direction::Output);
    if (choice.error != MMSYSERR_NOERROR) {
        return choice.error;
    }
    if (!front::IsUsableFormat(pwfx)) {
        return WAVERR_BADFORMAT;
    }
    auto handle = std::make_unique<WaveOutHandle>(choice.driver, choice.deviceId, fdwOpen,
                                                  dwCallback, dwInstance);
    const MMRESULT result =
        choice.driver->OpenWaveOut(choice.deviceId, *pwfx, *handle, handle->stream);
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    if ((fdwOpen & WAVE_FORMAT_QUERY) != 0) {
        handle->stream->Close();
        return MMSYSERR_NOERROR;
    }
    WaveOutHandle* raw = Handles().Add(std::move(handle));
    *phwo = raw;
    raw->client.Notify(raw, MM_WOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    WaveOutHandle* h = Handles().Find(hwo);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!front::IsHeaderArg(pwh, cbwh)) {
        return MMSYSERR_INVALPARAM;
    }
    std::lock_guard queueLock(h->queueMutex);
    if ((pwh->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    const MMRESULT result = h->stream->Prepare();
    if (result == MMSYSERR_NOERROR) {
        pwh->dwFlags |= WHDR_PREPARED;
    }
    return result;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    WaveOutHandle* h = Handles().Find(hwo);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!front::IsHeaderArg(pwh, cbwh)) {
        return MMSYSERR_INVALPARAM;
    }
    std::lock_guard queueLock(h->queueMutex);
    if ((pwh->dwFlags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;
    }
    const MMRESULT result = h->stream->Unprepare();
    if (result == MMSYSERR_NOERROR) {
        pwh->dwFlags &= ~WHDR_PREPARED;
    }
    return result;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    WaveOutHandle* h = Handles().Find(hwo);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!front::IsHeaderArg(pwh, cbwh)) {
        return MMSYSERR_INVALPARAM;
    }
    {
        std::lock_guard queueLock(h->queueMutex);
        if ((pwh->dwFlags & WHDR_PREPARED) == 0) {
            return WAVERR_UNPREPARED;
        }
        if ((pwh->dwFlags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        h->queue.push_back(pwh);
    }
    const MMRESULT result = h->stream->BufferWritten();
    if (result != MMSYSERR_NOERROR) {
        std::lock_guard queueLock(h->queueMutex);
        // Taken back only while none of its bytes were pulled.
        auto it = std::find(h->queue.begin(), h->queue.end(), pwh);
        const auto index = static_cast<std::size_t>(it - h->queue.begin());
        const bool untouched =
            index > h->pulledHeaders || (index == h->pulledHeaders && h->pullOffset == 0);
        if (it != h->queue.end() && untouched) {
            h->queue.erase(it);
            pwh->dwFlags &= ~WHDR_INQUEUE;
        }
    }
    return result;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    WaveOutHandle* h = Handles().Find(hwo);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (h->client.CalledFromCallback()) {
        return MMSYSERR_HANDLEBUSY;
    }
    // Not under the callback lock: the driver's thread may be waiting for it
    // to return pulled headers, and its reset must not wait for that.
    const MMRESULT result = h->stream->Reset();
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    std::lock_guard callbackLock(h->callbackMutex);
    for (;;) {
        WAVEHDR* header = nullptr;
        {
            std::lock_guard queueLock(h->queueMutex);
            header = h->PopHeadLocked();
        }
        if (header == nullptr) {
            return MMSYSERR_NOERROR;
        }
        h->Return(header);
    }
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    WaveOutHandle* h = Handles().Find(hwo);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (h->client.CalledFromCallback()) {
        return MMSYSERR_HANDLEBUSY;
    }
    {
        std::lock_guard queueLock(h->queueMutex);
        if (!h->queue.empty()) {
            return WAVERR_STILLPLAYING;
        }
    }
    const MMRESULT result = h->stream->Close();
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    h->client.Notify(h, MM_WOM_CLOSE, 0);
    Handles().Remove(h);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume) {
    if (pdwVolume == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto choice = VolumeDevice(hwo);
    if (choice.error != MMSYSERR_NOERROR) {
        return choice.error;
    }
    return choice.driver->GetOutVolume(choice.deviceId, *pdwVolume);
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
    auto choice = VolumeDevice(hwo);
    if (choice.error != MMSYSERR_NOERROR) {
        return choice.error;
    }
    return choice.driver->SetOutVolume(choice.deviceId, dwVolume);
}

}  // namespace kolebnik::mm
