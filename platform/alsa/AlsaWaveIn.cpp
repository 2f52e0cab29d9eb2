#include "platform/alsa/AlsaWaveIn.h"

#include <algorithm>
#include <cerrno>

#include "platform/alsa/AlsaCall.h"
#include "platform/alsa/AlsaError.h"
#include "platform/alsa/CapturePeak.h"

namespace kolebnik::alsa {
namespace {

// The thread also looks at the device after this long without an event, so
// that a plugin whose descriptor stays quiet when its server dies is noticed.
constexpr int kWaitMs = 200;

}  // namespace

AlsaWaveIn::AlsaWaveIn(std::unique_ptr<AlsaPcm> pcm, mm::WaveInPort& port,
                       std::atomic<std::uint64_t>& overrunFrames)
    : pcm_(std::move(pcm)),
      port_(port),
      overrunFrames_(overrunFrames),
      chunk_(pcm_->BufferFrames() * pcm_->FrameBytes()),
      thread_([this] { Run(); }) {}

AlsaWaveIn::~AlsaWaveIn() { Close(); }

mm::MMRESULT AlsaWaveIn::BufferAdded() { return lost_.load(); }

mm::MMRESULT AlsaWaveIn::Start() {
    {
        const std::lock_guard lock(pcm_->Mutex());
        if (lost_ != 0) {
            return lost_;
        }
        if (running_) {
            return mm::MMSYSERR_NOERROR;
        }
        const int err = Check(snd_pcm_start(pcm_->Handle()), pcm_->Device(), "starting capture");
        if (err < 0) {
            return FromAlsa(err);
        }
        lastRead_ = std::chrono::steady_clock::now();
        leftAfterLastRead_ = 0;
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
    quit_ = true;
    pcm_->Wake();
    thread_.join();
    if (lost_ == 0) {
        Check(snd_pcm_drop(pcm_->Handle()), pcm_->Device(), "stopping capture");
    }
    pcm_.reset();
    return mm::MMSYSERR_NOERROR;
}

void AlsaWaveIn::Halt() {
    {
        const std::lock_guard lock(pcm_->Mutex());
        running_ = false;
        if (lost_ == 0) {
            Check(snd_pcm_drop(pcm_->Handle()), pcm_->Device(), "stopping capture");
            const int err = Check(snd_pcm_prepare(pcm_->Handle()), pcm_->Device(), "capture stopped");
            if (err < 0) {
                LoseLocked(err);
            }
        }
    }
    pcm_->Wake();
}

void AlsaWaveIn::Run() {
    while (!quit_) {
        const bool capturing = running_ && lost_ == 0;
        pcm_->Wait(capturing, capturing ? kWaitMs : -1);
        if (capturing && !quit_) {
            CaptureAvailable();
        }
    }
}

void AlsaWaveIn::CaptureAvailable() {
    const auto& format = pcm_->Format();
    for (;;) {
        std::size_t bytes = 0;
        {
            const std::lock_guard lock(pcm_->Mutex());
            if (!running_ || lost_ != 0) {
                return;
            }
            bytes = ReadLocked();
            if (lost_ != 0) {
                break;
            }
        }
        if (bytes == 0) {
            return;
        }
        // the meter shows the latest period
        const std::size_t periodBytes = pcm_->PeriodFrames() * pcm_->FrameBytes();
        const std::size_t latest = bytes > periodBytes ? bytes - periodBytes : 0;
        PublishCapturePeak(PeakOfBlock(chunk_.data() + latest, bytes - latest, format.wBitsPerSample, format.nChannels));
        port_.Deliver(chunk_.data(), bytes);
    }
    // What the head header holds is all there will be: the client sees a
    // short (or empty) block, and its next request fails with the error.
    port_.ReturnHead();
}

std::size_t AlsaWaveIn::ReadLocked() {
    snd_pcm_t* pcm = pcm_->Handle();
    const auto& device = pcm_->Device();
    const snd_pcm_sframes_t available = Check(snd_pcm_avail_update(pcm), device, "capturing");
    if (available < 0) {
        RecoverLocked(available);
        return 0;
    }
    // All there is, never part of it: the PulseAudio plugin keeps a fragment
    // it has handed out only in part, and libpulse deadlocks on such a
    // fragment when the server dies (every later call on the PCM then hangs).
    const auto frames = std::min(static_cast<snd_pcm_uframes_t>(available), pcm_->BufferFrames());
    if (frames == 0) {
        return 0;
    }
    const snd_pcm_sframes_t got = Check(snd_pcm_readi(pcm, chunk_.data(), frames), device, "capturing");
    if (got == -EAGAIN) {
        return 0;
    }
    if (got < 0) {
        RecoverLocked(got);
        return 0;
    }
    lastRead_ = std::chrono::steady_clock::now();
    leftAfterLastRead_ = static_cast<snd_pcm_uframes_t>(available - got);
    return static_cast<std::size_t>(got) * pcm_->FrameBytes();
}

void AlsaWaveIn::RecoverLocked(long err) {
    snd_pcm_t* pcm = pcm_->Handle();
    const auto& device = pcm_->Device();
    int result = Check(snd_pcm_recover(pcm, static_cast<int>(err), 1), device, "capture stopped");
    if (result >= 0) {
        result = Check(snd_pcm_start(pcm), device, "capture stopped");
    }
    if (result < 0) {
        LoseLocked(result);
        return;
    }
    if (err == -EPIPE) {
        overrunFrames_ += FramesSinceLastRead();
    }
    lastRead_ = std::chrono::steady_clock::now();
    leftAfterLastRead_ = 0;
}

// An overrun loses what the buffer held and all that came until the thread
// restarted capture: every frame since the last read, by the clock.
std::uint64_t AlsaWaveIn::FramesSinceLastRead() const {
    const std::chrono::duration<double> away = std::chrono::steady_clock::now() - lastRead_;
    const auto arrived = static_cast<std::uint64_t>(away.count() * pcm_->Format().nSamplesPerSec + 0.5);
    return leftAfterLastRead_ + arrived;
}

void AlsaWaveIn::LoseLocked(int err) {
    lost_ = FromAlsa(err);
    running_ = false;
}

}  // namespace kolebnik::alsa
