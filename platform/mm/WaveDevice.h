#pragma once
// What an open wave device of either direction keeps in the front: the
// client's callback, the driver's stream and the queue of the client's headers.
//
// Two locks per device. The queue lock guards the queue and the headers'
// flags and byte counts, and is never held while the client runs. The
// callback lock is held while a returned header travels to the client: the
// driver's thread holds it around each return, and reset takes it before it
// returns the rest, so headers reach the client in queue order and a reset (or
// a close after it) returns only once no callback for the device is running.

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/mm/FrontCommon.h"
#include "platform/mm/Registry.h"
#include "platform/mm/WithinBound.h"

namespace kolebnik::mm::front {

// Self is the handle type (WaveInHandle, WaveOutHandle), which provides
// PopHeadLocked(): pop the head header, queue lock held.
template <typename Self, typename Stream, UINT DoneMessage>
class WaveDevice {
  public:
    WaveDevice(std::shared_ptr<Driver> d, DWORD flags, DWORD_PTR callback, DWORD_PTR instance)
        : driver(std::move(d)), client(flags, callback, instance) {}

    MMRESULT PrepareHeader(WAVEHDR* header, UINT size) {
        return ChangePrepared(header, size, &Stream::Prepare, true);
    }
    MMRESULT UnprepareHeader(WAVEHDR* header, UINT size) {
        return ChangePrepared(header, size, &Stream::Unprepare, false);
    }

    // Queues a prepared header, then tells the driver (notify). When the
    // driver refuses, the header is taken back if untouched(header) holds.
    template <typename Untouched>
    MMRESULT Enqueue(WAVEHDR* header, UINT size, MMRESULT (Stream::*notify)(),
                     Untouched untouched) {
        if (!IsHeaderArg(header, size)) {
            return MMSYSERR_INVALPARAM;
        }
        {
            std::lock_guard queueLock(queueMutex);
            if ((header->dwFlags & WHDR_PREPARED) == 0) {
                return WAVERR_UNPREPARED;
            }
            if ((header->dwFlags & WHDR_INQUEUE) != 0) {
                return WAVERR_STILLPLAYING;
            }
            if (abandoned) {
                return WAVERR_ABANDONED;
            }
            header->dwBytesRecorded = 0;
            header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
            queue.push_back(header);
        }
        const MMRESULT result = ((*stream).*notify)();
        if (result != MMSYSERR_NOERROR) {
            std::lock_guard queueLock(queueMutex);
            auto it = std::find(queue.begin(), queue.end(), header);
            if (it != queue.end() && untouched(it)) {
                queue.erase(it);
                header->dwFlags &= ~WHDR_INQUEUE;
            }
        }
        return result;
    }

    // The driver's reset, then every queued header back to the client. An
    // abandoned device has nothing left to reset.
    MMRESULT Reset() {
        if (client.CalledFromCallback()) {
            return MMSYSERR_HANDLEBUSY;
        }
        if (Abandoned()) {
            return MMSYSERR_NOERROR;
        }
        // Not under the callback lock: the driver's thread may be waiting for
        // it to return a header, and its reset must not wait for that.
        const MMRESULT result = WithinBound(&Stream::Reset);
        if (result != MMSYSERR_NOERROR) {
            return result;
        }
        ReturnQueued();
        return MMSYSERR_NOERROR;
    }

    // A close is refused from the device's own callback and while headers
    // are queued; then the driver closes and the client hears of it. A close
    // that abandoned the device (WAVERR_ABANDONED) has closed it for the
    // client all the same; the caller then hands the device to Dispose.
    MMRESULT Close(UINT closeMessage) {
        if (client.CalledFromCallback()) {
            return MMSYSERR_HANDLEBUSY;
        }
        {
            std::lock_guard queueLock(queueMutex);
            if (!queue.empty()) {
                return WAVERR_STILLPLAYING;
            }
        }
        const MMRESULT result = Abandoned() ? MMSYSERR_NOERROR : WithinBound(&Stream::Close);
        if (result == MMSYSERR_NOERROR || result == WAVERR_ABANDONED) {
            client.Notify(self(), closeMessage, 0);
        }
        return result;
    }

    // The client gives up a device whose reset or close failed: as for a
    // call that did not return, the queued headers come back now and no
    // driver call reaches them afterwards; then the device closes for the
    // client. The caller hands it to Dispose.
    MMRESULT Abandon(UINT closeMessage) {
        if (client.CalledFromCallback()) {
            return MMSYSERR_HANDLEBUSY;
        }
        Detach();
        client.Notify(self(), closeMessage, 0);
        return MMSYSERR_NOERROR;
    }

    bool Abandoned() {
        std::lock_guard queueLock(queueMutex);
        return abandoned;
    }

    // A call of the driver's stream that may wait for the device without end
    // (a frozen sound server). Past the bound the device is abandoned: its
    // headers come back now, it takes no more, WAVERR_ABANDONED, and the
    // stream is destroyed once the call has returned (Dispose).
    MMRESULT WithinBound(MMRESULT (Stream::*operation)()) {
        auto call =
            std::make_shared<DriverCall>([this, operation] { return ((*stream).*operation)(); });
        if (const auto result = AwaitWithinBound(call)) {
            return *result;
        }
        stuckCall = std::move(call);
        Detach();
        return WAVERR_ABANDONED;
    }

    // Destroys a device that was removed from the handles: at once, unless
    // it was abandoned; then on a thread of its own once a stuck driver call
    // has returned.
    static void Dispose(std::unique_ptr<Self> device) {
        if (!device || !device->Abandoned()) {
            return;
        }
        auto call = device->stuckCall;
        DestroyOnceReturned(std::move(call), std::move(device));
    }

    void Return(WAVEHDR* header) {
        client.Notify(self(), DoneMessage, reinterpret_cast<DWORD_PTR>(header));
    }

    // Queue lock held: marks a popped header done.
    static WAVEHDR* MarkDone(WAVEHDR* header) {
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        return header;
    }

    std::shared_ptr<Driver> driver;
    ClientCallback<Self*> client;
    std::unique_ptr<Stream> stream;
    std::mutex callbackMutex;
    std::mutex queueMutex;
    std::deque<WAVEHDR*> queue;
    // Under queueMutex: the device was given up; it takes no header any more.
    bool abandoned = false;
    // The driver call that did not return within the bound; UI thread.
    std::shared_ptr<DriverCall> stuckCall;

  private:
    Self* self() { return static_cast<Self*>(this); }

    // Once the queue is empty and takes no header, the driver's thread finds
    // nothing of the client's; taking the callback lock waits for a header
    // it is returning.
    void Detach() {
        {
            std::lock_guard queueLock(queueMutex);
            abandoned = true;
        }
        ReturnQueued();
    }

    void ReturnQueued() {
        std::lock_guard callbackLock(callbackMutex);
        while (WAVEHDR* header = PopHead()) {
            Return(header);
        }
    }

    WAVEHDR* PopHead() {
        std::lock_guard queueLock(queueMutex);
        return self()->PopHeadLocked();
    }

    MMRESULT ChangePrepared(WAVEHDR* header, UINT size, MMRESULT (Stream::*ask)(), bool prepared) {
        if (!IsHeaderArg(header, size)) {
            return MMSYSERR_INVALPARAM;
        }
        std::lock_guard queueLock(queueMutex);
        if ((header->dwFlags & WHDR_INQUEUE) != 0) {
            return WAVERR_STILLPLAYING;
        }
        const MMRESULT result = abandoned ? MMSYSERR_NOERROR : ((*stream).*ask)();
        if (result == MMSYSERR_NOERROR) {
            header->dwFlags =
                prepared ? (header->dwFlags | WHDR_PREPARED) : (header->dwFlags & ~WHDR_PREPARED);
        }
        return result;
    }
};

// Runs operation on the open device named by handle, or says it is not one
// (also with no sound context: no handles).
template <typename Device, typename Operation>
MMRESULT WithDevice(HandleRegistry<Device>* handles, const void* handle, Operation operation) {
    Device* device = FindHandle(handles, handle);
    return device == nullptr ? MMSYSERR_INVALHANDLE : operation(*device);
}

// Opens a device of either direction: checks, the driver's open (or a format
// query), then the registered handle and the client's open notification.
template <typename Device, typename Handle, typename OpenStream>
MMRESULT OpenDevice(HandleRegistry<Device>* handles, Handle* out, UINT deviceId,
                    Direction direction, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags, UINT openMessage, OpenStream openStream) {
    if (!ClientCallback<Handle>::IsValidFlags(flags)) {
        return MMSYSERR_INVALFLAG;
    }
    if (out == nullptr && (flags & WAVE_FORMAT_QUERY) == 0) {
        return MMSYSERR_INVALPARAM;
    }
    auto choice = ChooseWaveDevice(deviceId, direction, MapperCheck::LeftToDriver);
    if (choice.error != MMSYSERR_NOERROR || handles == nullptr) {
        return handles == nullptr ? MMSYSERR_NODRIVER : choice.error;
    }
    if (!IsUsableFormat(format)) {
        return WAVERR_BADFORMAT;
    }
    auto device =
        std::make_unique<Device>(choice.driver, choice.deviceId, flags, callback, instance);
    // A server that hangs never answers an open, nor the close of a format
    // query, which is therefore part of the same call.
    const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    const MMRESULT result =
        front::OpenWithinBound(device, [driver = choice.driver, id = choice.deviceId,
                                        wanted = *format, query, openStream](Device& opening) {
            const MMRESULT opened = openStream(*driver, id, wanted, opening);
            return opened == MMSYSERR_NOERROR && query ? opening.stream->Close() : opened;
        });
    if (result != MMSYSERR_NOERROR || query) {
        return result;
    }
    Device* raw = handles->Add(std::move(device));
    *out = raw;
    raw->client.Notify(raw, openMessage, 0);
    return MMSYSERR_NOERROR;
}

}  // namespace kolebnik::mm::front
