/*
 * Opens an ALSA stream in non-blocking mode, fits its sizes to the client's format and timing, and
 * lets a streaming thread wait for, start, drop and recover it. Opening configures hardware, then
 * software, then descriptors: the sizes read back in the first step bound the second, and the
 * third puts an eventfd behind the device's own poll descriptors. The waits sleep without holding
 * mutex_ and take it just for the PCM calls in between, so another thread can use the device or
 * end a wait through the eventfd.
 */
#include "platform/alsa/AlsaPcm.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/alsa/AlsaError.h"

namespace kolebnik::alsa {
namespace {

// A width of 8 bits means unsigned samples; every other width is treated as signed 16-bit
// little-endian.
snd_pcm_format_t SampleFormat(const mm::WAVEFORMATEX& format) {
    return format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

}  // namespace

// The caller's pcm is set only on full success. The object owns the handle before it is
// configured, so a failing step closes the device through the destructor.
mm::MMRESULT AlsaPcm::Open(AlsaShared& shared, const std::string& device,
                           snd_pcm_stream_t direction, const mm::WAVEFORMATEX& format,
                           Timing timing, std::unique_ptr<AlsaPcm>& pcm) {
    shared.configuration.Refresh();
    snd_pcm_t* handle = nullptr;
    const int err = shared.failures.Check(
        snd_pcm_open(&handle, device.c_str(), direction, SND_PCM_NONBLOCK), device, "");
    if (err < 0) {
        return FromAlsa(err);
    }
    std::unique_ptr<AlsaPcm> opened(new AlsaPcm(shared, handle, device, format));
    if (const auto result = opened->Configure(direction, timing)) {
        return result;
    }
    pcm = std::move(opened);
    return mm::MMSYSERR_NOERROR;
}

AlsaPcm::AlsaPcm(AlsaShared& shared, snd_pcm_t* pcm, std::string device,
                 const mm::WAVEFORMATEX& format)
    : shared_(shared), pcm_(pcm), device_(std::move(device)), format_(format) {
    // Paired with the Remove in the destructor, which also runs when Configure fails.
    shared_.held.Add(device_);
}

AlsaPcm::~AlsaPcm() {
    // Negative when configuring ended before the eventfd was made.
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
    // also drops what the device still holds
    Check(snd_pcm_close(pcm_), "closing");
    shared_.held.Remove(device_);
}

// The order matters: SetSoftware computes with the period and buffer sizes that SetHardware
// stores.
mm::MMRESULT AlsaPcm::Configure(snd_pcm_stream_t direction, Timing timing) {
    if (const auto result = SetHardware(timing)) {
        return result;
    }
    if (const auto result = SetSoftware(direction, timing.wakeFrames)) {
        return result;
    }
    return WatchDescriptors();
}

mm::MMRESULT AlsaPcm::SetHardware(Timing timing) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = Check(snd_pcm_hw_params_any(pcm_, hw), "reading what the device can do");
    if (err >= 0) {
        err = Check(snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED),
                    "setting interleaved access");
    }
    if (err < 0) {
        return FromAlsa(err);
    }
    // The format is the client's choice: one the device refuses is the
    // client's to change, so it is reported as such.
    const std::string rate = std::to_string(format_.nSamplesPerSec) + " Hz";
    if (Check(snd_pcm_hw_params_set_format(pcm_, hw, SampleFormat(format_)),
              format_.wBitsPerSample == 8 ? "setting 8-bit samples" : "setting 16-bit samples") <
            0 ||
        Check(snd_pcm_hw_params_set_channels(pcm_, hw, format_.nChannels),
              format_.nChannels == 1 ? "setting mono" : "setting stereo") < 0 ||
        Check(snd_pcm_hw_params_set_rate(pcm_, hw, format_.nSamplesPerSec, 0), "setting " + rate) <
            0) {
        return mm::WAVERR_BADFORMAT;
    }
    // Wishes only: the two "near" calls replace these locals with what the device can do. The
    // sizes in force are read back into the members once the parameters are installed.
    snd_pcm_uframes_t bufferFrames = timing.bufferFrames;
    snd_pcm_uframes_t periodFrames = timing.periodFrames;
    int dir = 0;
    err = Check(snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &bufferFrames),
                "setting the buffer size");
    if (err >= 0) {
        err = Check(snd_pcm_hw_params_set_period_size_near(pcm_, hw, &periodFrames, &dir),
                    "setting the period size");
    }
    if (err >= 0) {
        err = Check(snd_pcm_hw_params(pcm_, hw), "setting the hardware parameters");
    }
    if (err >= 0) {
        err = Check(snd_pcm_hw_params_get_period_size(hw, &periodFrames_, &dir),
                    "reading the period size");
    }
    if (err >= 0) {
        err =
            Check(snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames_), "reading the buffer size");
    }
    return err < 0 ? FromAlsa(err) : mm::MMSYSERR_NOERROR;
}

// With a buffer of 1764 frames and a period of 441, a wakeFrames of 0 or 100 gives 441, 1000 stays
// 1000, and 2000 is cut to 1323, one period short of the buffer. When the buffer holds less than
// two periods, the inner max raises the upper bound to one period, as std::clamp needs bounds in
// order.
mm::MMRESULT AlsaPcm::SetSoftware(snd_pcm_stream_t direction, snd_pcm_uframes_t wakeFrames) {
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    int err = Check(snd_pcm_sw_params_current(pcm_, sw), "reading the software parameters");
    // never so much that waiting for it could overrun the buffer
    const snd_pcm_uframes_t wake =
        wakeFrames == 0 ? periodFrames_
                        : std::clamp(wakeFrames, periodFrames_,
                                     std::max(bufferFrames_ - periodFrames_, periodFrames_));
    if (err >= 0) {
        err = Check(snd_pcm_sw_params_set_avail_min(pcm_, sw, wake), "setting the wake-up size");
    }
    // Playback starts once half the buffer is filled, so that a client that
    // writes block by block does not run dry right away; the thread starts
    // a shorter sound itself.
    if (err >= 0 && direction == SND_PCM_STREAM_PLAYBACK) {
        err = Check(snd_pcm_sw_params_set_start_threshold(
                        pcm_, sw, std::max<snd_pcm_uframes_t>(bufferFrames_ / 2, 1)),
                    "setting the start threshold");
    }
    if (err >= 0) {
        err = Check(snd_pcm_sw_params(pcm_, sw), "setting the software parameters");
    }
    return err < 0 ? FromAlsa(err) : mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaPcm::WatchDescriptors() {
    const int count = Check(snd_pcm_poll_descriptors_count(pcm_), "counting its poll descriptors");
    if (count < 0) {
        return FromAlsa(count);
    }
    // One slot more than the device needs, for the wake descriptor.
    pollFds_.resize(static_cast<std::size_t>(count) + 1);
    const int filled =
        Check(snd_pcm_poll_descriptors(pcm_, pollFds_.data(), static_cast<unsigned>(count)),
              "reading its poll descriptors");
    if (filled < 0) {
        return FromAlsa(filled);
    }
    // ALSA may fill fewer slots than it counted; the resize keeps the wake descriptor directly
    // behind the last one filled.
    pollFds_.resize(static_cast<std::size_t>(filled) + 1);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        return mm::MMSYSERR_NOMEM;
    }
    // PollDevice and WaitForWake rely on the wake descriptor being the last entry.
    pollFds_.back() = {wakeFd_, POLLIN, 0};
    return mm::MMSYSERR_NOERROR;
}

// True when the stream runs on return. Takes no lock itself.
bool AlsaPcm::StartWhatIsWrittenLocked() {
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state != SND_PCM_STATE_PREPARED) {
        return state == SND_PCM_STATE_RUNNING;
    }
    // A free space as large as the buffer means nothing was written, so there is nothing to start.
    // With 300 of 1764 frames written, 1464 are free and playback starts.
    const snd_pcm_sframes_t room = Check(snd_pcm_avail_update(pcm_), "playing");
    return room >= 0 && static_cast<snd_pcm_uframes_t>(room) < bufferFrames_ &&
           Check(snd_pcm_start(pcm_), "starting playback") >= 0;
}

// Discards what is pending and makes the stream ready for use again. The result is that of the
// prepare; a failed drop is just reported.
int AlsaPcm::DropLocked(std::string_view stopping, std::string_view stopped) {
    Check(snd_pcm_drop(pcm_), stopping);
    return Check(snd_pcm_prepare(pcm_), stopped);
}

// Returns 0 until more than three seconds have passed since `last`, then reports a timeout as the
// device's error. The steady clock keeps changes of the system time out of it.
int AlsaPcm::StalledError(std::chrono::steady_clock::time_point last, std::string_view what) {
    constexpr std::chrono::seconds kStallLimit{3};
    if (std::chrono::steady_clock::now() - last <= kStallLimit) {
        return 0;
    }
    return Check(-ETIMEDOUT, what);
}

int AlsaPcm::RecoverLocked(long err, std::string_view stopped) {
    // An overrun or underrun needs only a prepare; snd_pcm_recover would word
    // a failure of it as a failed recovery, also when the device is gone.
    return err == -EPIPE ? Check(snd_pcm_prepare(pcm_), stopped)
                         : Check(snd_pcm_recover(pcm_, static_cast<int>(err), 1), stopped);
}

// May return before the frames are there, after a timeout, a wake or an error, so the caller has
// to look again.
void AlsaPcm::WaitForFrames(snd_pcm_uframes_t frames, int timeoutMs) {
    if (!PollDevice(timeoutMs)) {
        return;
    }
    // PipeWire's plugin, for one, keeps its descriptor readable whatever it
    // holds: polling again would spin. The rest comes at the stream's rate.
    SleepUntilDue(frames);
}

void AlsaPcm::SleepUntilDue(snd_pcm_uframes_t frames) {
    snd_pcm_sframes_t ready = 0;
    {
        const std::lock_guard lock(mutex_);
        ready = snd_pcm_avail_update(pcm_);
    }
    if (ready < 0 || static_cast<snd_pcm_uframes_t>(ready) >= frames) {
        // an error is the next read's or write's to report
        return;
    }
    // The lock is released by now. With 441 frames wanted and 100 ready at 44100 Hz, this sleeps
    // at most 9 ms, less when woken.
    WaitForWake(MillisecondsFor(frames - static_cast<snd_pcm_uframes_t>(ready)));
}

bool AlsaPcm::PollDevice(int timeoutMs) {
    const std::size_t deviceFds = pollFds_.size() - 1;
    for (auto& fd : pollFds_) {
        fd.revents = 0;
    }
    // A timeout and a failed poll, such as one interrupted by a signal, both count as no device
    // event.
    if (::poll(pollFds_.data(), static_cast<nfds_t>(pollFds_.size()), timeoutMs) <= 0) {
        return false;
    }
    // A wake takes precedence over device events. It is cleared here, or the next poll would
    // return at once.
    if (pollFds_.back().revents != 0) {
        ClearWake();
        return false;
    }
    // Plugins such as PulseAudio's clear their own descriptor here.
    unsigned short events = 0;
    const std::lock_guard lock(mutex_);
    Check(snd_pcm_poll_descriptors_revents(pcm_, pollFds_.data(), static_cast<unsigned>(deviceFds),
                                           &events),
          "waiting for the device");
    return true;
}

// Leaves the device's descriptors out, so one that stays readable cannot cut the sleep short. True
// means woken, false that the time ran out or the poll failed.
bool AlsaPcm::WaitForWake(int timeoutMs) {
    pollfd& wake = pollFds_.back();
    wake.revents = 0;
    if (::poll(&wake, 1, timeoutMs) <= 0) {
        return false;
    }
    ClearWake();
    return true;
}

// Rounded up, and a millisecond more: waking a moment early would find the
// frames still missing.
int AlsaPcm::MillisecondsFor(snd_pcm_uframes_t frames) const {
    // At least 1, so that the division is defined; 64 bits keep the multiplication by 1000 from
    // overflowing. At 44100 Hz, 441 frames give 11 ms and 442 give 12.
    const std::uint64_t rate = std::max<std::uint64_t>(format_.nSamplesPerSec, 1);
    return static_cast<int>((std::uint64_t{frames} * 1000 + rate - 1) / rate) + 1;
}

// The eventfd stays readable until it is cleared, so a wake sent before the thread begins to wait
// is not lost.
void AlsaPcm::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

// The flag is set before the wake: a thread woken first could clear the wake, find no quit and
// wait again. The caller must not hold mutex_, which the waits take, or the join could hang.
void AlsaPcm::EndThread(std::atomic<bool>& quit, std::thread& thread) {
    quit = true;
    Wake();
    thread.join();
}

// One read resets the count to zero however many wakes came, and returns at once when there was
// none.
void AlsaPcm::ClearWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
}

}  // namespace kolebnik::alsa
