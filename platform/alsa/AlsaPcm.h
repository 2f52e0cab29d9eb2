#pragma once
// One open ALSA PCM in the client's format, non-blocking, with a wake-up
// descriptor beside the device's own poll descriptors, so that the stream's
// thread waits for the device and is still woken at once by a reset or close.
//
// ALSA is never called on one handle from two threads at once: the stream's
// thread, the UI thread and the thread that plays out closed playback devices
// (AlsaPlayOut.h) hold Mutex() around every call on Handle().
// The stream's thread never holds it while it waits or calls the front, so a
// reset or close gets it within one non-blocking ALSA call.

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/alsa/AlsaShared.h"
#include "platform/mm/mm.h"

namespace kolebnik::alsa {

class AlsaPcm {
  public:
    // How often the device hands over sound, and how much it holds.
    struct Timing {
        snd_pcm_uframes_t periodFrames;
        snd_pcm_uframes_t bufferFrames;
        // How much the device gathers before it wakes its thread; 0: a period.
        snd_pcm_uframes_t wakeFrames = 0;
    };

    // UI thread. Opens `device` in `format` (exactly: a rate, sample format or
    // channel count the device refuses gives WAVERR_BADFORMAT) with periods
    // and a buffer of about `timing`; the device wakes its thread a period
    // at a time.
    // What the PCM notes (its failures, that it is held) goes to `shared`,
    // which must outlive it.
    static mm::MMRESULT Open(AlsaShared& shared, const std::string& device,
                             snd_pcm_stream_t direction, const mm::WAVEFORMATEX& format,
                             Timing timing, std::unique_ptr<AlsaPcm>& pcm);
    // Whoever closes: no other thread may use the PCM any more.
    ~AlsaPcm();
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Any thread, while Open's result lives; calls on it under Mutex().
    snd_pcm_t* Handle() const { return pcm_; }
    std::mutex& Mutex() { return mutex_; }
    const std::string& Device() const { return device_; }
    const mm::WAVEFORMATEX& Format() const { return format_; }
    std::size_t FrameBytes() const { return format_.nBlockAlign; }
    snd_pcm_uframes_t PeriodFrames() const { return periodFrames_; }
    // How long the stream takes for so many frames, rounded up.
    int MillisecondsFor(snd_pcm_uframes_t frames) const;
    snd_pcm_uframes_t BufferFrames() const { return bufferFrames_; }

    // Any thread: an ALSA call on this device, its failure kept with its
    // driver's (AlsaCall.h).
    template <typename Result>
    Result Check(Result result, std::string_view what) {
        return shared_.failures.Check(result, device_, what);
    }

    // Under Mutex(), playback: starts a device that was given sound but waits
    // for more (a sound shorter than the start threshold). True while the
    // device plays.
    bool StartWhatIsWrittenLocked();
    // Under Mutex(): stops the device, forgets what it holds and readies it
    // to start anew; `stopping` and `stopped` say what failed. Returns the
    // result of readying it.
    int DropLocked(std::string_view stopping, std::string_view stopped);
    // Under Mutex(): readies the device again after a read or write failed
    // with `err`; `stopped` says what failed. Returns the result.
    int RecoverLocked(long err, std::string_view stopped);
    // The error of a stream whose sound has not moved for 3 s since `last`
    // (`what` says what stalled), kept as a failure; 0 while it may still move.
    // PipeWire's plugin, its server gone, answers "try again" or an error that
    // recovers, for good: only the clock tells that the device is lost.
    int StalledError(std::chrono::steady_clock::time_point last, std::string_view what);

    // The stream's thread. Waits until the device holds `frames` frames to
    // read (capture) or has room for them (playback), or reports an error, or
    // Wake() was called. The device is polled for at most timeoutMs; a device
    // that says it is ready with fewer frames is left alone for the time the
    // rest takes to come, instead of being polled again at once.
    void WaitForFrames(snd_pcm_uframes_t frames, int timeoutMs);
    // The stream's thread: polls the device and the wake-up descriptor, at
    // most timeoutMs; true when the device says it is ready (or failed),
    // false when woken or timed out.
    bool PollDevice(int timeoutMs);
    // The stream's thread. Waits until Wake() was called, at most timeoutMs
    // (-1: no limit); true when it was.
    bool WaitForWake(int timeoutMs);
    // Any thread.
    void Wake();
    // UI thread: has the stream's thread, which looks at `quit` after every
    // Wait, leave its loop, and waits for it.
    void EndThread(std::atomic<bool>& quit, std::thread& thread);

  private:
    AlsaPcm(AlsaShared& shared, snd_pcm_t* pcm, std::string device, const mm::WAVEFORMATEX& format);
    mm::MMRESULT Configure(snd_pcm_stream_t direction, Timing timing);
    mm::MMRESULT SetHardware(Timing timing);
    mm::MMRESULT SetSoftware(snd_pcm_stream_t direction, snd_pcm_uframes_t wakeFrames);
    mm::MMRESULT WatchDescriptors();
    // The stream's thread. When fewer than `frames` are there, sleeps for the
    // time the rest takes to come, without looking at the device.
    void SleepUntilDue(snd_pcm_uframes_t frames);
    void ClearWake();

    AlsaShared& shared_;
    snd_pcm_t* pcm_;
    std::string device_;
    mm::WAVEFORMATEX format_;
    std::mutex mutex_;
    snd_pcm_uframes_t periodFrames_ = 0;
    snd_pcm_uframes_t bufferFrames_ = 0;
    int wakeFd_ = -1;
    // The device's descriptors, then the wake-up descriptor.
    std::vector<pollfd> pollFds_;
};

}  // namespace kolebnik::alsa
