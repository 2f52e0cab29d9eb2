// Records from an ALSA device through the sound front and the ALSA driver as
// the meter does (16-bit stereo 48 kHz, four headers of 10000 frames, each
// queued again as soon as it comes back) and throws the samples away; for
// comparing its cost with other recorders (bench/record_vs_arecord.sh).
//   bench_record_cli [-D device] [seconds]
// Prints the blocks recorded and the bytes dropped; fails when blocks are
// missing.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SoundContext.h"
#include "platform/alsa/AlsaDriver.h"
#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"

namespace {

using namespace kolebnik::mm;

// At this rate a block of 10000 frames lasts about 208 ms, so the four headers queued at the start
// hold about 833 ms of sound.
constexpr DWORD kRate = 48000;
constexpr std::size_t kBlockFrames = 10000;

// Hands finished headers from the callback to main. The mutex guards the deque, whose pointers
// refer to main's own headers array. Its address is given to waveInOpen as the instance value, so
// it has to outlive the open device.
struct Returned {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<WAVEHDR*> headers;
};

// Only passes the header's pointer on; queuing it again is left to main's loop. Messages other
// than a filled buffer carry no header to collect and are dropped.
void InProc(HWAVEIN, UINT msg, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR) {
    if (msg != MM_WIM_DATA) {
        return;
    }
    auto* returned = reinterpret_cast<Returned*>(instance);
    {
        const std::lock_guard lock(returned->mutex);
        returned->headers.push_back(reinterpret_cast<WAVEHDR*>(header));
    }
    returned->changed.notify_one();
}

// Takes headers in the order they came back. The predicate covers a header that arrived before the
// wait began as well as a spurious wakeup. Null means that nothing came for 5 s, which main takes
// as the end of the recording.
WAVEHDR* NextReturned(Returned& returned) {
    std::unique_lock lock(returned.mutex);
    if (!returned.changed.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return !returned.headers.empty(); })) {
        return nullptr;
    }
    WAVEHDR* header = returned.headers.front();
    returned.headers.pop_front();
    return header;
}

int Fail(const char* what, MMRESULT code) {
    char text[MAXERRORLENGTH] = {};
    waveInGetErrorTextA(code, text, sizeof text);
    std::fprintf(stderr, "%s: %s\n", what, text);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string device;
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-D" && i + 1 < argc) {
            device = argv[++i];
        } else {
            seconds = std::atof(argv[i]);
        }
    }
    const kolebnik::platform::TSoundContext sound;
    auto driver = std::make_shared<kolebnik::alsa::AlsaDriver>();
    driver->SetMapperDevice(device);
    InstallDriver(driver);

    // A frame is 2 channels of 16 bits, so 4 bytes, and a second is 48000 * 4 = 192000 bytes.
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    std::array<std::vector<char>, 4> buffers;
    std::array<WAVEHDR, 4> headers{};
    Returned returned;
    HWAVEIN in = nullptr;
    MMRESULT result = waveInOpen(&in, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&InProc),
                                 reinterpret_cast<DWORD_PTR>(&returned), CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        return Fail("open", result);
    }
    // Queues all four buffers, 10000 * 4 = 40000 bytes each, before the start, so that the first
    // samples have somewhere to go. The first failure ends the loop and keeps its code in result
    // for the check below.
    for (std::size_t i = 0; i < headers.size() && result == MMSYSERR_NOERROR; ++i) {
        buffers[i].resize(kBlockFrames * format.nBlockAlign);
        headers[i].lpData = buffers[i].data();
        headers[i].dwBufferLength = static_cast<DWORD>(buffers[i].size());
        result = waveInPrepareHeader(in, &headers[i], sizeof headers[i]);
        if (result == MMSYSERR_NOERROR) {
            result = waveInAddBuffer(in, &headers[i], sizeof headers[i]);
        }
    }
    if (result == MMSYSERR_NOERROR) {
        result = waveInStart(in);
    }
    if (result != MMSYSERR_NOERROR) {
        return Fail("start", result);
    }

    // The fraction is cut off: 10 s gives 48 blocks, but 1 s gives 4.8 and so 4.
    const auto blocks = static_cast<std::size_t>(seconds * kRate / kBlockFrames);
    std::size_t full = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        WAVEHDR* header = NextReturned(returned);
        if (header == nullptr) {
            break;
        }
        full += header->dwBytesRecorded == header->dwBufferLength ? 1 : 0;
        waveInAddBuffer(in, header, sizeof *header);
    }
    const auto dropped = waveInGetDroppedBytes(in);
    // The reset gives back the headers that are still queued; a header must not be unprepared
    // while the device holds it, and the close comes last.
    waveInReset(in);
    for (auto& header : headers) {
        waveInUnprepareHeader(in, &header, sizeof header);
    }
    waveInClose(in);

    std::printf("%zu of %zu blocks full, %llu bytes dropped, %llu frames lost in overruns\n", full,
                blocks, static_cast<unsigned long long>(dropped),
                static_cast<unsigned long long>(driver->OverrunFrames()));
    // A timeout leaves the loop early, so full stays below blocks and the exit code is 1. Dropped
    // bytes and overruns are printed but do not change the code.
    return full == blocks ? 0 : 1;
}
