#pragma once
// Shared by the tests of the simulated driver: a sound context of the test's own with the
// driver installed and a client's devices on it (SimTest), the same with mixer handles
// (SimMixerTest), and the buffers, formats and windows they use.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/SoundContext.h"
#include "platform/messages.h"
#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"
#include "platform/sim/SimDriver.h"
#include "tests/platform/RepeatUntil.h"

namespace kolebnik::sim::testing {

using mm::DWORD;
using mm::MMRESULT;
using mm::WAVEHDR;
using mm::WORD;

constexpr MMRESULT kFault = SimDriver::SIMERR_FAULT;

inline mm::WAVEFORMATEX Format(WORD channels, WORD bits, DWORD rate) {
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return {mm::WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// A client's buffer and its header; kept in a deque so headers never move.
struct Buffer {
    explicit Buffer(std::size_t bytes) : data(bytes) {
        header.lpData = data.data();
        header.dwBufferLength = static_cast<DWORD>(bytes);
    }
    std::vector<std::uint8_t> Recorded() const {
        return {data.begin(), data.begin() + header.dwBytesRecorded};
    }
    std::vector<char> data;
    WAVEHDR header{};
};

// Sample values of a block, widened to int: signed for 16 bits, the raw byte
// for 8 bits.
inline std::vector<int> Samples(const std::vector<std::uint8_t>& bytes, WORD bits) {
    std::vector<int> out;
    if (bits == 8) {
        return {bytes.begin(), bytes.end()};
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return out;
}

inline void RecordData(mm::HWAVEIN, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR header,
                       mm::DWORD_PTR) {
    if (msg == mm::MM_WIM_DATA) {
        reinterpret_cast<std::vector<WAVEHDR*>*>(instance)->push_back(
            reinterpret_cast<WAVEHDR*>(header));
    }
}

inline void RecordDone(mm::HWAVEOUT, mm::UINT msg, mm::DWORD_PTR instance, mm::DWORD_PTR header,
                       mm::DWORD_PTR) {
    if (msg == mm::MM_WOM_DONE) {
        reinterpret_cast<std::vector<WAVEHDR*>*>(instance)->push_back(
            reinterpret_cast<WAVEHDR*>(header));
    }
}

// Handles posted messages until `done` holds; false if it never does within a
// generous bound (a hang would otherwise only show as the suite's timeout).
inline bool PumpUntil(const std::function<bool()>& done) {
    return kolebnik::testing::RepeatUntil(done, [] { platform::ProcessMessages(); });
}

// A hidden window that keeps every message posted to it.
class Window {
  public:
    Window()
        : handle_(platform::AllocateHWnd([this](platform::TMessage& m) { seen.push_back(m); })) {}
    ~Window() { platform::DeallocateHWnd(handle_); }
    platform::HWND Handle() const { return handle_; }
    std::vector<platform::TMessage> seen;

  private:
    platform::HWND handle_;
};

// Prepares a header and queues it (waveInAddBuffer or waveOutWrite); the
// first refusal is the result.
template <typename Handle>
MMRESULT PrepareAndQueue(Handle handle, WAVEHDR& header,
                         MMRESULT (*prepare)(Handle, WAVEHDR*, mm::UINT),
                         MMRESULT (*queue)(Handle, WAVEHDR*, mm::UINT)) {
    const MMRESULT prepared = prepare(handle, &header, sizeof(WAVEHDR));
    return prepared != mm::MMSYSERR_NOERROR ? prepared : queue(handle, &header, sizeof(WAVEHDR));
}

// Resets an open device, unprepares its buffers and closes it.
template <typename Handle>
void CloseDevice(Handle& handle, std::deque<Buffer>& buffers, MMRESULT (*reset)(Handle),
                 MMRESULT (*unprepare)(Handle, WAVEHDR*, mm::UINT), MMRESULT (*close)(Handle)) {
    if (handle == nullptr) {
        return;
    }
    EXPECT_EQ(reset(handle), mm::MMSYSERR_NOERROR);
    for (Buffer& b : buffers) {
        EXPECT_EQ(unprepare(handle, &b.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    }
    EXPECT_EQ(close(handle), mm::MMSYSERR_NOERROR);
    handle = nullptr;
}

// Public, so that the rows of the fault table can reach the open devices.
class SimTest : public ::testing::Test {
  public:
    ~SimTest() override {
        CloseInput();
        CloseOutput();
    }

    // Opens the input with a callback function (so, with the Manual clock,
    // blocks come back inside the driver calls) and queues one header per
    // size.
    void OpenInput(const mm::WAVEFORMATEX& format, const std::vector<std::size_t>& sizes,
                   bool start = true) {
        ASSERT_EQ(mm::waveInOpen(&in, mm::WAVE_MAPPER, &format,
                                 reinterpret_cast<mm::DWORD_PTR>(&RecordData),
                                 reinterpret_cast<mm::DWORD_PTR>(&returned), mm::CALLBACK_FUNCTION),
                  mm::MMSYSERR_NOERROR);
        for (std::size_t bytes : sizes) {
            ASSERT_EQ(AddInputBuffer(bytes), mm::MMSYSERR_NOERROR);
        }
        if (start) {
            ASSERT_EQ(mm::waveInStart(in), mm::MMSYSERR_NOERROR);
        }
    }

    MMRESULT AddInputBuffer(std::size_t bytes) {
        return PrepareAndQueue(in, inBuffers.emplace_back(bytes).header, &mm::waveInPrepareHeader,
                               &mm::waveInAddBuffer);
    }

    void CloseInput() {
        CloseDevice(in, inBuffers, &mm::waveInReset, &mm::waveInUnprepareHeader, &mm::waveInClose);
    }

    void OpenOutput(const mm::WAVEFORMATEX& format) {
        ASSERT_EQ(mm::waveOutOpen(&out, mm::WAVE_MAPPER, &format,
                                  reinterpret_cast<mm::DWORD_PTR>(&RecordDone),
                                  reinterpret_cast<mm::DWORD_PTR>(&played), mm::CALLBACK_FUNCTION),
                  mm::MMSYSERR_NOERROR);
    }

    MMRESULT Write(const std::vector<char>& bytes) {
        Buffer& b = outBuffers.emplace_back(bytes.size());
        b.data = bytes;
        b.data.reserve(1);  // an empty buffer still has an address
        b.header.lpData = b.data.data();
        return PrepareAndQueue(out, b.header, &mm::waveOutPrepareHeader, &mm::waveOutWrite);
    }

    void CloseOutput() {
        CloseDevice(out, outBuffers, &mm::waveOutReset, &mm::waveOutUnprepareHeader,
                    &mm::waveOutClose);
    }

    platform::TSoundContext sound;
    std::shared_ptr<SimDriver> sim = SimDriver::Install();
    mm::HWAVEIN in = nullptr;
    mm::HWAVEOUT out = nullptr;
    std::deque<Buffer> inBuffers;
    std::deque<Buffer> outBuffers;
    std::vector<WAVEHDR*> returned;
    std::vector<WAVEHDR*> played;
};

class SimMixerTest : public SimTest {
  protected:
    ~SimMixerTest() override {
        for (mm::HMIXER h : handles) {
            mm::mixerClose(h);
        }
    }

    mm::HMIXER Open(const Window& window, mm::UINT mixerId = 0) {
        mm::HMIXER h = nullptr;
        EXPECT_EQ(mm::mixerOpen(&h, mixerId, window.Handle(), 0, mm::CALLBACK_WINDOW),
                  mm::MMSYSERR_NOERROR);
        handles.push_back(h);
        return h;
    }

    mm::MIXERLINEA Line(mm::HMIXER h, DWORD destination, std::optional<DWORD> source,
                        MMRESULT expected = mm::MMSYSERR_NOERROR) {
        mm::MIXERLINEA line{};
        line.cbStruct = sizeof(line);
        line.dwDestination = destination;
        line.dwSource = source.value_or(0);
        const DWORD flags =
            source ? mm::MIXER_GETLINEINFOF_SOURCE : mm::MIXER_GETLINEINFOF_DESTINATION;
        EXPECT_EQ(mm::mixerGetLineInfoA(h, &line, flags), expected);
        return line;
    }

    MMRESULT Get(mm::HMIXER h, DWORD control, std::vector<DWORD>& values) {
        mm::MIXERCONTROLDETAILS d{sizeof(d), control,       static_cast<DWORD>(values.size()),
                                  0,         sizeof(DWORD), values.data()};
        return mm::mixerGetControlDetailsA(h, &d, mm::MIXER_GETCONTROLDETAILSF_VALUE);
    }

    MMRESULT Set(mm::HMIXER h, DWORD control, std::vector<DWORD> values) {
        mm::MIXERCONTROLDETAILS d{sizeof(d), control,       static_cast<DWORD>(values.size()),
                                  0,         sizeof(DWORD), values.data()};
        return mm::mixerSetControlDetails(h, &d, mm::MIXER_SETCONTROLDETAILSF_VALUE);
    }

    // The control IDs of the changes posted to `window` since the last call.
    std::vector<platform::LPARAM> Changes(Window& window) {
        platform::ProcessMessages();
        std::vector<platform::LPARAM> ids;
        for (const platform::TMessage& m : window.seen) {
            EXPECT_EQ(m.Msg, mm::MM_MIXM_CONTROL_CHANGE);
            ids.push_back(m.LParam);
        }
        window.seen.clear();
        return ids;
    }

    std::vector<mm::HMIXER> handles;
};

}  // namespace kolebnik::sim::testing
