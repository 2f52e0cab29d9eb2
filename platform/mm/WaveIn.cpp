// Wave input: the front keeps each open device's queue of headers, copies the
// driver's captured bytes into them and returns them to the client in order
// (locking as WaveDevice.h describes). Bytes are taken only while input runs.
// A client that is late to queue headers again (its thread busy, the machine
// loaded) loses nothing for a while: what comes meanwhile is kept and handed
// over first once headers are there. What is lost all the same is told in its
// place in the stream.

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/mm/FrontState.h"
#include "platform/mm/WaveDevice.h"

namespace kolebnik::mm {

struct WaveInHandle final : WaveInPort, front::WaveDevice<WaveInHandle, WaveInStream, MM_WIM_DATA> {
    WaveInHandle(std::shared_ptr<Driver> d, int /*deviceId*/, DWORD flags, DWORD_PTR callback,
                 DWORD_PTR instance)
        : WaveDevice(std::move(d), flags, callback, instance) {}

    void Deliver(const std::uint8_t* data, std::size_t bytes) override;
    void Lost(std::uint64_t frames) override;
    bool ReturnHead() override;
    std::size_t HeadRoom() override;
    bool HeadQueued() override;

    // At open: the format's frames and how much of it may be kept.
    void KeepFor(const WAVEFORMATEX& format) {
        frameBytes = std::max<std::size_t>(format.nBlockAlign, 1);
        keptLimit = std::size_t{format.nAvgBytesPerSec} * kWaveInKeptSeconds;
    }

    WAVEHDR* PopHeadLocked() {
        if (queue.empty()) {
            return nullptr;
        }
        WAVEHDR* header = queue.front();
        queue.pop_front();
        return MarkDone(header);
    }
    // Stopped, the device forgets what it kept.
    void SetStarted(bool value) {
        std::lock_guard queueLock(queueMutex);
        started = value;
        if (!started) {
            kept.clear();
            gaps.clear();
        }
    }

    // Queue lock held: keeps what fits of the bytes, counts the rest lost.
    void KeepLocked(const std::uint8_t* data, std::size_t bytes);
    void AddGapLocked(std::uint64_t frames, DWORD_PTR cause);
    // Callback lock held: fills the queued headers from what is kept, in
    // order, returning each that is full and telling each loss in its place.
    void HandOver();

    bool started = false;
    std::uint64_t droppedBytes = 0;
    std::size_t frameBytes = 1;
    std::size_t keptLimit = 0;
    // Under the queue lock: bytes not yet in a header, and where sound is
    // missing among them, counted in bytes taken into `kept` since the open.
    std::deque<std::uint8_t> kept;
    std::uint64_t keptIn = 0;
    struct Gap {
        std::uint64_t at;
        std::uint64_t frames;
        DWORD_PTR cause;
    };
    std::deque<Gap> gaps;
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

// While nothing is kept the bytes go straight into the queued headers; only what finds none is
// kept.
void WaveInHandle::Deliver(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard callbackLock(callbackMutex);
    for (std::size_t offset = 0; offset < bytes;) {
        WAVEHDR* full = nullptr;
        {
            std::lock_guard queueLock(queueMutex);
            if (!started) {
                return;
            }
            if (queue.empty() || !kept.empty() || !gaps.empty()) {
                KeepLocked(data + offset, bytes - offset);
                break;
            }
            WAVEHDR* head = queue.front();
            const std::size_t n =
                std::min<std::size_t>(head->dwBufferLength - head->dwBytesRecorded, bytes - offset);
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
    HandOver();
}

void WaveInHandle::Lost(std::uint64_t frames) {
    std::lock_guard callbackLock(callbackMutex);
    {
        std::lock_guard queueLock(queueMutex);
        if (!started || frames == 0) {
            return;
        }
        droppedBytes += frames * frameBytes;
        AddGapLocked(frames, WIM_LOST_OVERRUN);
    }
    HandOver();
}

void WaveInHandle::KeepLocked(const std::uint8_t* data, std::size_t bytes) {
    const std::size_t room = keptLimit > kept.size() ? keptLimit - kept.size() : 0;
    const std::size_t taken = std::min(bytes, room / frameBytes * frameBytes);
    kept.insert(kept.end(), data, data + taken);
    keptIn += taken;
    if (taken < bytes) {
        droppedBytes += bytes - taken;
        AddGapLocked((bytes - taken) / frameBytes, WIM_LOST_NOT_TAKEN);
    }
}

void WaveInHandle::AddGapLocked(std::uint64_t frames, DWORD_PTR cause) {
    if (!gaps.empty() && gaps.back().at == keptIn && gaps.back().cause == cause) {
        gaps.back().frames += frames;
    } else {
        gaps.push_back({keptIn, frames, cause});
    }
}

void WaveInHandle::HandOver() {
    for (;;) {
        WAVEHDR* full = nullptr;
        std::optional<Gap> told;
        {
            std::lock_guard queueLock(queueMutex);
            const std::uint64_t handedOver = keptIn - kept.size();
            if (!gaps.empty() && gaps.front().at == handedOver) {
                // The block the loss cuts short goes first.
                if (!queue.empty() && queue.front()->dwBytesRecorded > 0) {
                    full = PopHeadLocked();
                } else {
                    told = gaps.front();
                    gaps.pop_front();
                }
            } else {
                if (queue.empty() || kept.empty()) {
                    return;
                }
                WAVEHDR* head = queue.front();
                const std::size_t upToGap =
                    gaps.empty() ? kept.size()
                                 : static_cast<std::size_t>(gaps.front().at - handedOver);
                const std::size_t n =
                    std::min<std::size_t>(head->dwBufferLength - head->dwBytesRecorded, upToGap);
                std::copy_n(kept.begin(), n, head->lpData + head->dwBytesRecorded);
                kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n));
                head->dwBytesRecorded += static_cast<DWORD>(n);
                if (head->dwBytesRecorded == head->dwBufferLength) {
                    full = PopHeadLocked();
                }
            }
        }
        if (full != nullptr) {
            Return(full);
        } else if (told) {
            client.Notify(this, MM_WIM_LOST, static_cast<DWORD_PTR>(told->frames), told->cause);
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

std::size_t WaveInHandle::HeadRoom() {
    std::lock_guard queueLock(queueMutex);
    if (queue.empty()) {
        return 0;
    }
    const std::size_t room = queue.front()->dwBufferLength - queue.front()->dwBytesRecorded;
    return room > kept.size() ? room - kept.size() : 0;
}

bool WaveInHandle::HeadQueued() {
    std::lock_guard queueLock(queueMutex);
    return !queue.empty();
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
            device.KeepFor(format);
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
