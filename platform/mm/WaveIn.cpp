// Wave input: the front keeps each open device's queue of headers, copies the
// driver's captured bytes into them and returns them to the client in order.
//
// Two locks per device. The queue lock guards the queue and the headers'
// flags and byte counts, and is never held while the client runs. The
// callback lock is held while a returned header travels to the client: the
// driver's thread holds it around each delivery, and reset takes it before it
// returns the rest, so headers reach the client in queue order and a reset (or
// a close after it) returns only once no callback for the device is running.

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/mm/FrontCommon.h"
#include "platform/mm/Registry.h"

namespace kolebnik::mm {

struct WaveInHandle final : WaveInPort {
    WaveInHandle(std::shared_ptr<Driver> d, DWORD flags, DWORD_PTR callback, DWORD_PTR instance)
        : driver(std::move(d)), client(flags, callback, instance) {}

    void Deliver(const std::uint8_t* data, std::size_t bytes) override;
    bool ReturnHead() override;
    std::size_t HeadRoom() override;

    // Pops the head header and marks it done; null when none. Queue lock held.
    WAVEHDR* PopHeadLocked();
    void Return(WAVEHDR* header) {
        client.Notify(this, MM_WIM_DATA, reinterpret_cast<DWORD_PTR>(header));
    }

    std::shared_ptr<Driver> driver;
    front::ClientCallback<HWAVEIN> client;
    std::unique_ptr<WaveInStream> stream;

    std::mutex callbackMutex;
    std::mutex queueMutex;
    std::deque<WAVEHDR*> queue;
    bool started = false;  // bytes are taken only while input runs
    std::uint64_t droppedBytes = 0;
};

namespace {

HandleRegistry<WaveInHandle>& Handles() {
    static HandleRegistry<WaveInHandle> registry;
    return registry;
}

}  // namespace

WAVEHDR* WaveInHandle::PopHeadLocked() {
    if (queue.empty()) {
        return nullptr;
    }
    WAVEHDR* header = queue.front();
    queue.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    return header;
}

void WaveInHandle::Deliver(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard callbackLock(callbackMutex);
    std::size_t offset = 0;
    while (offset < bytes) {
        WAVEHDR* full = nullptr;
        {
            std::lock_guard queueLock(queueMutex);
            if (!started) {
                return;
            }
            if (queue.empty()) {
                droppedBytes += bytes - offset;
                return;
            }
            WAVEHDR* head = queue.front();
            const std::size_t room = head->dwBufferLength - head->dwBytesRecorded;
            const std::size_t n = std::min(room, bytes - offset);
            std::memcpy(head->lpData + head->dwBytesRecorded, data + offset, n);
            head->dwBytesRecorded += static_cast<DWORD>(n);
            offset += n;
            if (head->dwBytesRecorded == head->dwBufferLength) {
                full = PopHeadLocked();
            }
        }
        if (full != nullptr) {
            Return(full);
        }
    }
}

bool WaveInHandle::ReturnHead() {
    std::lock_guard callbackLock(callbackMutex);
    WAVEHDR* head = nullptr;
    {
        std::lock_guard queueLock(queueMutex);
        if (started) {
            head = PopHeadLocked();
        }
    }
    if (head == nullptr) {
        return false;
    }
    Return(head);
    return true;
}

std::size_t WaveInHandle::HeadRoom() {
    std::lock_guard queueLock(queueMutex);
    return queue.empty() ? 0 : queue.front()->dwBufferLength - queue.front()->dwBytesRecorded;
}

MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, WAVEINCAPSA* pwic, UINT cbwic) {
    if (pwic == nullptr || cbwic != sizeof(WAVEINCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    auto choice = front::ChooseWaveDevice(uDeviceID, front::Direction::Input);
    if (choice.error != MMSYSERR_NOERROR) {
        return choice.error;
    }
    *pwic = {};
    return choice.driver->WaveInCaps(choice.deviceId, *pwic);
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen) {
    if (!front::ClientCallback<HWAVEIN>::IsValidFlags(fdwOpen)) {
        return MMSYSERR_INVALFLAG;
    }
    if (phwi == nullptr && (fdwOpen & WAVE_FORMAT_QUERY) == 0) {
        return MMSYSERR_INVALPARAM;
    }
    auto choice = front::ChooseWaveDevice(uDeviceID, front::Direction::Input);
    if (choice.error != MMSYSERR_NOERROR) {
        return choice.error;
    }
    if (!front::IsUsableFormat(pwfx)) {
        return WAVERR_BADFORMAT;
    }
    auto handle = std::make_unique<WaveInHandle>(choice.driver, fdwOpen, dwCallback, dwInstance);
    const MMRESULT result =
        choice.driver->OpenWaveIn(choice.deviceId, *pwfx, *handle, handle->stream);
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    if ((fdwOpen & WAVE_FORMAT_QUERY) != 0) {
        handle->stream->Close();
        return MMSYSERR_NOERROR;
    }
    WaveInHandle* raw = Handles().Add(std::move(handle));
    *phwi = raw;
    raw->client.Notify(raw, MM_WIM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    WaveInHandle* h = Handles().Find(hwi);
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

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    WaveInHandle* h = Handles().Find(hwi);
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

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    WaveInHandle* h = Handles().Find(hwi);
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
        pwh->dwBytesRecorded = 0;
        pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        h->queue.push_back(pwh);
    }
    const MMRESULT result = h->stream->BufferAdded();
    if (result != MMSYSERR_NOERROR) {
        std::lock_guard queueLock(h->queueMutex);
        // Taken back only while untouched; a header that already holds bytes
        // travels on to the client.
        auto it = std::find(h->queue.begin(), h->queue.end(), pwh);
        if (it != h->queue.end() && pwh->dwBytesRecorded == 0) {
            h->queue.erase(it);
            pwh->dwFlags &= ~WHDR_INQUEUE;
        }
    }
    return result;
}

MMRESULT waveInStart(HWAVEIN hwi) {
    WaveInHandle* h = Handles().Find(hwi);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // Open to bytes before the driver starts: its thread may deliver as soon
    // as Start wakes it, before Start has returned here.
    bool wasStarted = false;
    {
        std::lock_guard queueLock(h->queueMutex);
        wasStarted = h->started;
        h->started = true;
    }
    const MMRESULT result = h->stream->Start();
    if (result != MMSYSERR_NOERROR) {
        std::lock_guard queueLock(h->queueMutex);
        h->started = wasStarted;
    }
    return result;
}

MMRESULT waveInStop(HWAVEIN hwi) {
    WaveInHandle* h = Handles().Find(hwi);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    {
        std::lock_guard queueLock(h->queueMutex);
        h->started = false;
    }
    return h->stream->Stop();
}

MMRESULT waveInReset(HWAVEIN hwi) {
    WaveInHandle* h = Handles().Find(hwi);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (h->client.CalledFromCallback()) {
        return MMSYSERR_HANDLEBUSY;
    }
    {
        std::lock_guard queueLock(h->queueMutex);
        h->started = false;
    }
    // Not under the callback lock: the driver may be waiting for it to hand
    // over a block, and its reset must not wait for that.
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

MMRESULT waveInClose(HWAVEIN hwi) {
    WaveInHandle* h = Handles().Find(hwi);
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
        h->started = false;
    }
    const MMRESULT result = h->stream->Close();
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    h->client.Notify(h, MM_WIM_CLOSE, 0);
    Handles().Remove(h);
    return MMSYSERR_NOERROR;
}

std::uint64_t waveInGetDroppedBytes(HWAVEIN hwi) {
    WaveInHandle* h = Handles().Find(hwi);
    if (h == nullptr) {
        return 0;
    }
    std::lock_guard queueLock(h->queueMutex);
    return h->droppedBytes;
}

}  // namespace kolebnik::mm
