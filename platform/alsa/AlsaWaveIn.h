#pragma once
// Wave input from an ALSA PCM. A capture thread per open device sleeps until
// the header at the head of the queue can be filled in one read (by the pace
// at which the device has brought sound, CapturePace.h) and hands the bytes
// to the front, which fills the client's
// headers (and counts what arrives while none is queued). An overrun is
// recovered from and its lost frames are counted; a device that goes away
// (the sound server died, the card was pulled) ends capture: the thread
// returns the head header as it is and every later request fails with the
// device's error.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/alsa/AlsaPcm.h"
#include "platform/alsa/CapturePace.h"
#include "platform/alsa/CapturePeak.h"
#include "platform/mm/Driver.h"

namespace kolebnik::alsa {

class AlsaWaveIn final : public mm::WaveInStream {
  public:
    // UI thread. The capture thread starts here and waits for Start.
    // `overrunFrames`, only added to, and `peak`, where each block's peak
    // goes, outlive the stream.
    AlsaWaveIn(std::unique_ptr<AlsaPcm> pcm, mm::WaveInPort& port,
               std::atomic<std::uint64_t>& overrunFrames, CapturePeak& peak);
    ~AlsaWaveIn() override;
    AlsaWaveIn(const AlsaWaveIn&) = delete;
    AlsaWaveIn& operator=(const AlsaWaveIn&) = delete;

    // UI thread, each of them; none waits for the capture thread, except
    // Close, which ends it.
    mm::MMRESULT BufferAdded() override;
    mm::MMRESULT Start() override;
    mm::MMRESULT Stop() override;
    mm::MMRESULT Reset() override;
    mm::MMRESULT Close() override;

  private:
    // Capture thread.
    void Run();
    enum class Due { Ready, Short, Woken };
    // Sleeps until the device can hold the frames wanted, by the pace at
    // which it has brought sound, and looks again: whether they are there,
    // or still missing, or the sleep was woken.
    Due SleepUntilDue();
    // A look at the device: how long, in the clock's frames, until the frames
    // wanted are there; 0 when they are (or an error waits for the read).
    snd_pcm_uframes_t FramesToSleep();
    snd_pcm_uframes_t WantedFrames();
    // A period short of the buffer: what the thread may wait for.
    snd_pcm_uframes_t MostFrames() const;
    int WatchMs() const;
    // Reads and delivers all there is; false when nothing came.
    bool CaptureAvailable();
    // Capture thread, under the PCM's lock: the bytes read into chunk_.
    std::size_t ReadLocked();
    // Capture thread: how many of the bytes just read (from chunk_'s start) are the server's
    // fill at the start of the stream, to be dropped.
    std::size_t LeadingFillBytes(std::size_t bytes);
    void RecoverLocked(long err);
    std::uint64_t FramesSinceLastRead() const;
    // Under the PCM's lock: a capture that brought no sound for long is lost.
    bool LostForSilenceLocked();
    // UI thread: stops input and forgets what the device still holds.
    void Halt();
    void LoseLocked(int err);

    std::unique_ptr<AlsaPcm> pcm_;
    mm::WaveInPort& port_;
    std::atomic<std::uint64_t>& overrunFrames_;
    // Frames an overrun lost that the port has not heard of yet; the capture
    // thread's own.
    std::uint64_t lostFrames_ = 0;
    // Frames of exact silence that may still be dropped at the stream's start; set by Start
    // (under the PCM's lock, before the thread is woken), then the capture thread's own.
    std::size_t fillToDrop_ = 0;
    CapturePeak& peak_;
    std::vector<std::uint8_t> chunk_;
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    // The code of the error that ended capture; 0 while the device works.
    std::atomic<mm::MMRESULT> lost_{0};
    // Under the PCM's lock.
    std::chrono::steady_clock::time_point lastRead_;
    CapturePace pace_;
    // The last read that brought frames: a capture silent for long has lost its device.
    std::chrono::steady_clock::time_point lastSound_;
    std::thread thread_;
};

}  // namespace kolebnik::alsa
