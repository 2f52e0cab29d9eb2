#include "platform/alsa/AlsaWaveIn.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/alsa/AlsaError.h"

namespace kolebnik::alsa {
namespace {

// The thread also looks at the device after this long without an event, so
// that a plugin whose descriptor stays quiet when its server dies is noticed;
// never before a period is due, or it would wake for nothing before each one.
constexpr int kLeastWaitMs = 200;

}  // namespace

AlsaWaveIn::AlsaWaveIn(std::unique_ptr<AlsaPcm> pcm, mm::WaveInPort& port,
                       std::atomic<std::uint64_t>& overrunFrames, CapturePeak& peak)
    : pcm_(std::move(pcm)),
      port_(port),
      overrunFrames_(overrunFrames),
      peak_(peak),
      chunk_(pcm_->BufferFrames() * pcm_->FrameBytes()),
      pace_(pcm_->Format().nSamplesPerSec),
      thread_([this] { Run(); }) {}

AlsaWaveIn::~AlsaWaveIn() {
    Close();
}

mm::MMRESULT AlsaWaveIn::BufferAdded() {
    return lost_.load();
}

mm::MMRESULT AlsaWaveIn::Start() {
    {
        const std::lock_guard lock(pcm_->Mutex());
        if (lost_ != 0) {
            return lost_;
        }
        if (running_) {
            return mm::MMSYSERR_NOERROR;
        }
        const int err = pcm_->Check(snd_pcm_start(pcm_->Handle()), "starting capture");
        if (err < 0) {
            return FromAlsa(err);
        }
        lastRead_ = lastSound_ = std::chrono::steady_clock::now();
        pace_.Restart(lastRead_);
        fillToDrop_ = pcm_->Format().nSamplesPerSec / 4;
        running_ = true;
    }
    pcm_->Wake();
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaWaveIn::Stop() {
    Halt();
    return mm::MMSYSERR_NOERROR;
}

// A device that failed has stopped input all the same, so a reset always
// succeeds and the front can hand back the headers.
mm::MMRESULT AlsaWaveIn::Reset() {
    Halt();
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaWaveIn::Close() {
    if (!pcm_) {
        return mm::MMSYSERR_NOERROR;
    }
    pcm_->EndThread(quit_, thread_);
    pcm_.reset();
    return mm::MMSYSERR_NOERROR;
}

void AlsaWaveIn::Halt() {
    {
        const std::lock_guard lock(pcm_->Mutex());
        running_ = false;
        if (lost_ == 0) {
            const int err = pcm_->DropLocked("stopping capture", "capture stopped");
            if (err < 0) {
                LoseLocked(err);
            }
        }
    }
    pcm_->Wake();
}

void AlsaWaveIn::Run() {
    while (!quit_) {
        if (running_ && lost_ == 0) {
            // A sound server's plugin signals each piece the server sends, half
            // a block or less, and PipeWire's keeps its descriptor readable: the
            // thread sleeps until the whole block is due and then looks, so that
            // it wakes once a block.
            const Due due = SleepUntilDue();
            if (due == Due::Woken) {
                continue;  // running_ or quit_ changed
            }
            // Still missing once due: the device wakes the thread when they come (or its
            // watch for a quiet server runs out).
            if (due == Due::Short && pcm_->PollDevice(WatchMs()) && SleepUntilDue() == Due::Woken) {
                continue;
            }
            // A device that says it is ready and brings nothing (PipeWire's plugin, its
            // server gone, until the loss is declared) is left alone for a period rather
            // than asked again at once.
            if (!quit_ && !CaptureAvailable()) {
                pcm_->WaitForWake(pcm_->MillisecondsFor(pcm_->PeriodFrames()));
            }
        } else {
            pcm_->WaitForWake(-1);
        }
    }
}

AlsaWaveIn::Due AlsaWaveIn::SleepUntilDue() {
    const snd_pcm_uframes_t frames = FramesToSleep();
    if (frames == 0) {
        return Due::Ready;
    }
    if (pcm_->WaitForWake(pcm_->MillisecondsFor(frames))) {
        return Due::Woken;
    }
    return FramesToSleep() == 0 ? Due::Ready : Due::Short;
}

snd_pcm_uframes_t AlsaWaveIn::FramesToSleep() {
    const snd_pcm_uframes_t wanted = WantedFrames();
    const std::lock_guard lock(pcm_->Mutex());
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_->Handle());
    if (avail < 0 || !running_) {
        // an error is the next read's to report
        return 0;
    }
    const auto ready = static_cast<snd_pcm_uframes_t>(avail);
    const snd_pcm_uframes_t wait =
        pace_.FramesToWait(std::chrono::steady_clock::now(), ready, wanted);
    // However late the server's steps have come, never so long that the buffer could fill
    // (wanted, and so ready, stay below the most).
    return wait == 0 ? 0 : std::min(wait, MostFrames() - ready);
}

// The thread sleeps until the head header can be filled in one read; with
// none queued, a period's worth is read (the front keeps it). It never
// waits so long that the buffer could overrun.
snd_pcm_uframes_t AlsaWaveIn::WantedFrames() {
    const snd_pcm_uframes_t room = port_.HeadRoom() / pcm_->FrameBytes();
    return std::clamp<snd_pcm_uframes_t>(room == 0 ? pcm_->PeriodFrames() : room, 1, MostFrames());
}

snd_pcm_uframes_t AlsaWaveIn::MostFrames() const {
    const snd_pcm_uframes_t buffer = pcm_->BufferFrames();
    return std::max<snd_pcm_uframes_t>(buffer - std::min(pcm_->PeriodFrames(), buffer), 1);
}

int AlsaWaveIn::WatchMs() const {
    return std::max(kLeastWaitMs, 2 * pcm_->MillisecondsFor(pcm_->PeriodFrames()));
}

bool AlsaWaveIn::CaptureAvailable() {
    const auto& format = pcm_->Format();
    bool delivered = false;
    for (;;) {
        std::size_t bytes = 0;
        {
            const std::lock_guard lock(pcm_->Mutex());
            if (!running_ || lost_ != 0) {
                return true;
            }
            bytes = ReadLocked();
            if (lost_ != 0) {
                break;
            }
        }
        if (bytes == 0) {
            return delivered;
        }
        // An overrun is told where it happened, after all that was delivered before, once
        // sound follows it: a device that goes on failing (PipeWire's plugin, its server gone)
        // has lost its server, not sound.
        if (lostFrames_ > 0) {
            port_.Lost(std::exchange(lostFrames_, 0));
        }
        const std::size_t fill = LeadingFillBytes(bytes);
        const std::uint8_t* sound = chunk_.data() + fill;
        bytes -= fill;
        if (bytes == 0) {
            continue;
        }
        // the meter shows the latest period
        const std::size_t periodBytes = pcm_->PeriodFrames() * pcm_->FrameBytes();
        const std::size_t latest = bytes > periodBytes ? bytes - periodBytes : 0;
        peak_.Publish(
            PeakOfBlock(sound + latest, bytes - latest, format.wBitsPerSample, format.nChannels));
        port_.Deliver(sound, bytes);
        delivered = true;
    }
    // What the head header holds is all there will be: the client sees a
    // short (or empty) block, and its next request fails with the error.
    port_.ReturnHead();
    return true;
}

// A sound server starts a new stream with digital silence of its own until its graph runs
// (PipeWire, up to a quarter of a second); counted, it would pass for time without crossings and
// make the first reading low. Exact silence at the very start of a capture is dropped, a quarter
// of a second of it at most.
std::size_t AlsaWaveIn::LeadingFillBytes(std::size_t bytes) {
    if (fillToDrop_ == 0) {
        return 0;
    }
    const std::size_t frameBytes = pcm_->FrameBytes();
    const std::uint8_t silence = pcm_->Format().wBitsPerSample == 8 ? 0x80 : 0;
    const std::size_t most = std::min<std::size_t>(bytes / frameBytes, fillToDrop_) * frameBytes;
    const std::uint8_t* start = chunk_.data();
    const auto sound =
        std::find_if(start, start + most, [silence](std::uint8_t b) { return b != silence; });
    const std::size_t frames = static_cast<std::size_t>(sound - start) / frameBytes;
    // Past the first sound, or the most there may be, nothing more is dropped.
    fillToDrop_ = frames * frameBytes < bytes && frames < fillToDrop_ ? 0 : fillToDrop_ - frames;
    return frames * frameBytes;
}

std::size_t AlsaWaveIn::ReadLocked() {
    // Asking for a whole buffer takes all that has arrived, in one call.
    const snd_pcm_sframes_t got = pcm_->Check(
        snd_pcm_readi(pcm_->Handle(), chunk_.data(), pcm_->BufferFrames()), "capturing");
    if (got < 0 && LostForSilenceLocked()) {
        return 0;
    }
    if (got == -EAGAIN) {
        return 0;
    }
    if (got < 0) {
        RecoverLocked(got);
        return 0;
    }
    lastRead_ = std::chrono::steady_clock::now();
    if (got > 0) {
        lastSound_ = lastRead_;
        pace_.Taken(static_cast<std::uint64_t>(got));
    }
    return static_cast<std::size_t>(got) * pcm_->FrameBytes();
}

// A running capture that has delivered nothing for 3 s has lost its device.
bool AlsaWaveIn::LostForSilenceLocked() {
    const int stalled = pcm_->StalledError(lastSound_, "capturing: no sound came for 3 s");
    if (stalled != 0) {
        LoseLocked(stalled);
    }
    return stalled != 0;
}

void AlsaWaveIn::RecoverLocked(long err) {
    int result = pcm_->RecoverLocked(err, "capture stopped");
    if (result >= 0) {
        result = pcm_->Check(snd_pcm_start(pcm_->Handle()), "capture stopped");
    }
    if (result < 0) {
        LoseLocked(result);
        return;
    }
    if (err == -EPIPE) {
        const std::uint64_t lost = FramesSinceLastRead();
        overrunFrames_ += lost;
        lostFrames_ += lost;
    }
    lastRead_ = std::chrono::steady_clock::now();
}

// An overrun loses what the buffer held and all that came until the thread
// restarted capture: every frame since the last read (which took all there
// was), by the clock.
std::uint64_t AlsaWaveIn::FramesSinceLastRead() const {
    const std::chrono::duration<double> away = std::chrono::steady_clock::now() - lastRead_;
    return static_cast<std::uint64_t>(away.count() * pcm_->Format().nSamplesPerSec + 0.5);
}

void AlsaWaveIn::LoseLocked(int err) {
    lost_ = FromAlsa(err);
    running_ = false;
}

}  // namespace kolebnik::alsa
