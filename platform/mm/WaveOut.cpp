// Wave output: the front keeps each open device's queue of written headers;
// the driver pulls their bytes in order and has the fully pulled ones
// returned once it has handed them to the device (locking as WaveDevice.h
// describes).

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/mm/FrontState.h"
#include "platform/mm/WaveDevice.h"

namespace kolebnik::mm {

// Feeds the client's written headers to the driver as one run of bytes and maps the waveOut calls
// onto an open device. Pull copies bytes out and moves pulledHeaders and pullOffset forward, but
// leaves the headers queued; ReturnPulled later pops the finished ones and returns them to the
// client. Both counters describe positions in the queue, so they change together with it under
// queueMutex. ReturnPulled takes callbackMutex first and keeps it while it returns headers. The
// volume calls need no open handle, since VolumeDevice also accepts a device number.
struct WaveOutHandle final : WaveOutPort,
                             front::WaveDevice<WaveOutHandle, WaveOutStream, MM_WOM_DONE> {
    WaveOutHandle(std::shared_ptr<Driver> d, int id, DWORD flags, DWORD_PTR callback,
                  DWORD_PTR instance)
        : WaveDevice(std::move(d), flags, callback, instance), deviceId(id) {}

    std::size_t Pull(std::uint8_t* dest, std::size_t maxBytes) override;
    void ReturnPulled() override;
    std::optional<std::size_t> HeadLeft() override;

    WAVEHDR* PopHeadLocked();

    // Kept for VolumeDevice, which needs the number behind an open handle.
    int deviceId;
    std::size_t pulledHeaders = 0;  // the first pulledHeaders of the queue are fully pulled
    DWORD pullOffset = 0;           // bytes pulled of the next one
};

namespace {

HandleRegistry<WaveOutHandle>* Handles() {
    front::FrontState* state = front::CurrentFront();
    return state == nullptr ? nullptr : &state->WaveOuts();
}

template <typename Operation>
MMRESULT WithDevice(HWAVEOUT hwo, Operation operation) {
    return front::WithDevice(Handles(), hwo, operation);
}

}  // namespace

// The caller must hold queueMutex. Works for pulled and unpulled heads alike, keeping the counters
// true to the shorter queue.
WAVEHDR* WaveOutHandle::PopHeadLocked() {
    if (queue.empty()) {
        return nullptr;
    }
    WAVEHDR* header = queue.front();
    queue.pop_front();
    // pullOffset belongs to the first header not fully pulled. With A pulled and 100 bytes taken
    // of B, popping A gives pulledHeaders 0 and keeps the offset at 100, as B is now the head.
    // Popping B next discards its progress, so the offset goes back to 0 for the header behind it.
    if (pulledHeaders > 0) {
        --pulledHeaders;
    } else {
        pullOffset = 0;
    }
    return MarkDone(header);
}

// Headers of 300 and 500 bytes pulled with maxBytes 400 give 300 from the first and 100 from the
// second, leaving pulledHeaders 1 and pullOffset 100. The next such call copies the other 400 and
// makes pulledHeaders 2. A result below maxBytes means the queue ran out. The lock is held over
// the copying, so no header can be popped while its bytes are read.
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
        // Bytes are left in this header only when dest is full, so there is nothing more to copy.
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

// No value means that nothing is left to pull, even if pulled headers still wait for ReturnPulled.
// A value of 0 is different: an empty header is next, and a Pull is needed to pass over it.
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
            // Taken anew for each header and released before Return, so the queue is not locked
            // while the client gets its header. The test on pulledHeaders keeps a partly pulled
            // header in the queue.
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
    if (WaveOutHandle* h = FindHandle(Handles(), hwo)) {
        return {h->driver, h->deviceId, MMSYSERR_NOERROR};
    }
    const auto id = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(hwo));
    // Only -1 becomes WAVE_MAPPER; lower numbers are refused just below. The mapping is needed
    // because WAVE_MAPPER is a 32-bit value, and -1 widened to a 64-bit UINT_PTR would not equal
    // it. A null hwo that matches no open handle reads as device 0.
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
    // Driver and id are captured by value, as the driver call can outlive this function if it is
    // given up.
    return front::CallOnCopy(*pwoc,
                             [driver = choice.driver, id = choice.deviceId](WAVEOUTCAPSA& caps) {
                                 return driver->WaveOutCaps(id, caps);
                             });
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
    return front::OpenDevice(
        Handles(), phwo, uDeviceID, front::Direction::Output, pwfx, dwCallback, dwInstance, fdwOpen,
        MM_WOM_OPEN, [](Driver& driver, int id, const WAVEFORMATEX& format, WaveOutHandle& device) {
            return driver.OpenWaveOut(id, format, device, device.stream);
        });
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return WithDevice(hwo, [&](WaveOutHandle& h) { return h.PrepareHeader(pwh, cbwh); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    return WithDevice(hwo, [&](WaveOutHandle& h) { return h.UnprepareHeader(pwh, cbwh); });
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    // A refused header is taken back only while none of its bytes were pulled.
    return WithDevice(hwo, [&](WaveOutHandle& h) {
        return h.Enqueue(pwh, cbwh, &WaveOutStream::BufferWritten, [&h](auto it) {
            const auto index = static_cast<std::size_t>(it - h.queue.begin());
            // With pulledHeaders 2 and pullOffset 0, the headers from index 2 on may be taken
            // back; with pullOffset 512, only those from index 3 on. Removing an earlier one would
            // leave both counters pointing at the wrong header.
            return index > h.pulledHeaders || (index == h.pulledHeaders && h.pullOffset == 0);
        });
    });
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    // Output has no started flag, so unlike waveInReset there is nothing to clear before Reset.
    return WithDevice(hwo, [](WaveOutHandle& h) { return h.Reset(); });
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    return WithDevice(hwo, [](WaveOutHandle& h) {
        const MMRESULT result = h.Close(MM_WOM_CLOSE);
        // An abandoned device is closed for the client too, so its handle goes as well. Any other
        // failure keeps it registered for another close or for waveOutAbandon.
        if (result == MMSYSERR_NOERROR || result == WAVERR_ABANDONED) {
            WaveOutHandle::Dispose(Handles()->Take(&h));
        }
        return result;
    });
}

MMRESULT waveOutAbandon(HWAVEOUT hwo) {
    return WithDevice(hwo, [](WaveOutHandle& h) {
        const MMRESULT result = h.Abandon(MM_WOM_CLOSE);
        if (result == MMSYSERR_NOERROR) {
            WaveOutHandle::Dispose(Handles()->Take(&h));
        }
        return result;
    });
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume) {
    if (pdwVolume == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    auto choice = VolumeDevice(hwo);
    if (choice.error != MMSYSERR_NOERROR) {
        return choice.error;
    }
    // The driver writes to a copy, so a call that is given up and finishes late does not write to
    // the client's variable.
    return front::CallOnCopy(*pdwVolume,
                             [driver = choice.driver, id = choice.deviceId](DWORD& volume) {
                                 return driver->GetOutVolume(id, volume);
                             });
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
    auto choice = VolumeDevice(hwo);
    if (choice.error != MMSYSERR_NOERROR) {
        return choice.error;
    }
    // Nothing is handed back, so no copy is needed; dwVolume is captured by value for a call that
    // may outlast this one.
    return front::CallWithinBound([driver = choice.driver, id = choice.deviceId, dwVolume] {
        return driver->SetOutVolume(id, dwVolume);
    });
}

}  // namespace kolebnik::mm
