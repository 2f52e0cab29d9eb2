// Wave input: the front keeps each open device's queue of headers, copies the
// driver's captured bytes into them and returns them to the client in order
// (locking as WaveDevice.h describes). Bytes are taken only while input runs.

#include <cstring>

#include "platform/mm/FrontState.h"
#include "platform/mm/WaveDevice.h"

namespace kolebnik::mm {

// Takes captured bytes from the driver into the client's queued headers and maps the waveIn calls
// onto an open device. The driver's side enters through Deliver, ReturnHead and HeadRoom, while
// the API functions find the same handle through WithDevice and work on its queue, started flag
// and stream. callbackMutex is taken before queueMutex and held over a whole delivery, so headers
// come back in queue order. waveInClose and waveInAbandon take the handle out of the registry and
// dispose of it.
struct WaveInHandle final : WaveInPort, front::WaveDevice<WaveInHandle, WaveInStream, MM_WIM_DATA> {
    WaveInHandle(std::shared_ptr<Driver> d, int /*deviceId*/, DWORD flags, DWORD_PTR callback,
                 DWORD_PTR instance)
        : WaveDevice(std::move(d), flags, callback, instance) {}

    void Deliver(const std::uint8_t* data, std::size_t bytes) override;
    bool ReturnHead() override;
    std::size_t HeadRoom() override;

    // The caller must hold queueMutex. The header is marked done under that lock, but it still has
    // to be handed over: Deliver and ReturnHead call Return once they have unlocked the queue.
    WAVEHDR* PopHeadLocked() {
        if (queue.empty()) {
            return nullptr;
        }
        WAVEHDR* header = queue.front();
        queue.pop_front();
        return MarkDone(header);
    }
    void SetStarted(bool value) {
        std::lock_guard queueLock(queueMutex);
        started = value;
    }

    // Guarded by queueMutex, as is droppedBytes.
    bool started = false;
    // Grows only while started is true and the queue is empty; bytes refused because input is
    // stopped are not counted.
    std::uint64_t droppedBytes = 0;
};

namespace {

HandleRegistry<WaveInHandle>* Handles() {
    front::FrontState* state = front::CurrentFront();
    return state == nullptr ? nullptr : &state->WaveIns();
}

template <typename Operation>
MMRESULT WithDevice(HWAVEIN hwi, Operation operation) {
    return front::WithDevice(Handles(), hwi, operation);
}

}  // namespace

void WaveInHandle::Deliver(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard callbackLock(callbackMutex);
    std::size_t offset = 0;
    // With 1000 bytes and 600 free in the head, the first round copies 600 and returns that
    // header, and the second puts 400 into the next one. If none is queued by then, those 400 go
    // to droppedBytes. Each round looks at started and the queue again, since both can change
    // while queueMutex is free during Return.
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
            // A header of length 0 also lands here: room and n are 0, so it is returned empty and
            // the loop moves on.
            if (head->dwBytesRecorded == head->dwBufferLength) {
                full = PopHeadLocked();
            }
        }
        if (full != nullptr) {
            Return(full);
        }
    }
}

// Gives back the head before it is full, with dwBytesRecorded telling how much it holds, possibly
// 0. False means that input is stopped or nothing is queued.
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

// 0 stands for an empty queue as well as for a head of length 0. started is not consulted, so room
// here does not promise that Deliver will take bytes.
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
    // The lambda holds its own driver and id because a driver call that was given up may still be
    // running after this function has returned.
    return front::CallOnCopy(*pwic,
                             [driver = choice.driver, id = choice.deviceId](WAVEINCAPSA& caps) {
                                 return driver->WaveInCaps(id, caps);
                             });
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen) {
    return front::OpenDevice(
        Handles(), phwi, uDeviceID, front::Direction::Input, pwfx, dwCallback, dwInstance, fdwOpen,
        MM_WIM_OPEN, [](Driver& driver, int id, const WAVEFORMATEX& format, WaveInHandle& device) {
            return driver.OpenWaveIn(id, format, device, device.stream);
        });
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return WithDevice(hwi, [&](WaveInHandle& h) { return h.PrepareHeader(pwh, cbwh); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    return WithDevice(hwi, [&](WaveInHandle& h) { return h.UnprepareHeader(pwh, cbwh); });
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
    // A refused header is taken back only while it holds no bytes; one that
    // does travels on to the client.
    return WithDevice(hwi, [&](WaveInHandle& h) {
        return h.Enqueue(pwh, cbwh, &WaveInStream::BufferAdded,
                         [](auto it) { return (*it)->dwBytesRecorded == 0; });
    });
}

MMRESULT waveInStart(HWAVEIN hwi) {
    return WithDevice(hwi, [](WaveInHandle& h) {
        if (h.Abandoned()) {
            return WAVERR_ABANDONED;
        }
        // Open to bytes before the driver starts: its thread may deliver as
        // soon as Start wakes it, before Start has returned here.
        bool wasStarted = false;
        {
            std::lock_guard queueLock(h.queueMutex);
            // Kept so that a failed second start leaves a device that was already running open to
            // bytes.
            wasStarted = h.started;
            h.started = true;
        }
        const MMRESULT result = h.WithinBound(&WaveInStream::Start);
        if (result != MMSYSERR_NOERROR) {
            h.SetStarted(wasStarted);
        }
        return result;
    });
}

MMRESULT waveInStop(HWAVEIN hwi) {
    return WithDevice(hwi, [](WaveInHandle& h) {
        // Cleared before the driver is asked, so bytes that arrive while Stop runs are refused.
        // The flag stays false even if Stop fails.
        h.SetStarted(false);
        return h.Abandoned() ? MMSYSERR_NOERROR : h.WithinBound(&WaveInStream::Stop);
    });
}

MMRESULT waveInReset(HWAVEIN hwi) {
    return WithDevice(hwi, [](WaveInHandle& h) {
        // A reset from the device's own callback is refused, so input must go on as before;
        // clearing the flag there would silently stop the capture.
        if (!h.client.CalledFromCallback()) {
            h.SetStarted(false);
        }
        return h.Reset();
    });
}

MMRESULT waveInClose(HWAVEIN hwi) {
    return WithDevice(hwi, [](WaveInHandle& h) {
        const MMRESULT result = h.Close(MM_WIM_CLOSE);
        // After any other result the handle stays registered, so the client can try again or call
        // waveInAbandon. h must not be touched after Dispose.
        if (result == MMSYSERR_NOERROR || result == WAVERR_ABANDONED) {
            WaveInHandle::Dispose(Handles()->Take(&h));
        }
        return result;
    });
}

MMRESULT waveInAbandon(HWAVEIN hwi) {
    return WithDevice(hwi, [](WaveInHandle& h) {
        h.SetStarted(false);
        const MMRESULT result = h.Abandon(MM_WIM_CLOSE);
        if (result == MMSYSERR_NOERROR) {
            WaveInHandle::Dispose(Handles()->Take(&h));
        }
        return result;
    });
}

std::uint64_t waveInGetDroppedBytes(HWAVEIN hwi) {
    std::uint64_t dropped = 0;
    // The result is ignored: a handle that is not found leaves dropped at 0, the same answer as
    // for a device that lost nothing.
    WithDevice(hwi, [&](WaveInHandle& h) {
        std::lock_guard queueLock(h.queueMutex);
        dropped = h.droppedBytes;
        return MMSYSERR_NOERROR;
    });
    return dropped;
}

}  // namespace kolebnik::mm
