#include "platform/alsa/AlsaWaveOut.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/alsa/AlsaCall.h"
#include "platform/alsa/AlsaError.h"

namespace kolebnik::alsa {
namespace {

constexpr int kWaitMs = 200;

}  // namespace

AlsaWaveOut::AlsaWaveOut(std::unique_ptr<AlsaPcm> pcm, mm::WaveOutPort& port)
    : pcm_(std::move(pcm)),
      port_(port),
      // one frame more, to complete a frame that a header splits
      pending_((pcm_->PeriodFrames() + 1) * pcm_->FrameBytes()),
      thread_([this] { Run(); }) {}

AlsaWaveOut::~AlsaWaveOut() {
    Close();
}

mm::MMRESULT AlsaWaveOut::BufferWritten() {
    if (lost_ != 0) {
        return lost_;
    }
    pcm_->Wake();
    return mm::MMSYSERR_NOERROR;
}

// As for input, a device that failed has stopped all the same.
mm::MMRESULT AlsaWaveOut::Reset() {
    {
        const std::lock_guard lock(pcm_->Mutex());
        ++resets_;
        if (lost_ == 0) {
            Check(snd_pcm_drop(pcm_->Handle()), pcm_->Device(), "stopping playback");
            const int err =
                Check(snd_pcm_prepare(pcm_->Handle()), pcm_->Device(), "playback stopped");
            if (err < 0) {
                lost_ = FromAlsa(err);
            }
        }
    }
    pcm_->Wake();
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaWaveOut::Close() {
    if (!pcm_) {
        return mm::MMSYSERR_NOERROR;
    }
    pcm_->EndThread(quit_, thread_);
    if (lost_ == 0) {
        PlayOut();
    }
    pcm_.reset();
    return mm::MMSYSERR_NOERROR;
}

void AlsaWaveOut::Run() {
    while (!quit_) {
        if (lost_ != 0) {
            DiscardQueued();
            pcm_->Wait(false, -1);
        } else if (writtenBytes_ == pendingBytes_ && !PullPending()) {
            StartWhatIsWritten();
            pcm_->Wait(false, -1);
        } else if (!WritePending()) {
            pcm_->Wait(true, kWaitMs);
        }
    }
}

bool AlsaWaveOut::PullPending() {
    const std::size_t frameBytes = pcm_->FrameBytes();
    resetsAtPull_ = resets_;
    std::size_t bytes = port_.Pull(pending_.data(), pending_.size() - frameBytes);
    if (bytes == 0) {
        return false;
    }
    // A header that ends inside a frame: the frame is completed from the
    // next one, or with silence when nothing follows.
    if (bytes % frameBytes != 0) {
        bytes += port_.Pull(pending_.data() + bytes, frameBytes - bytes % frameBytes);
        const std::size_t missing = (frameBytes - bytes % frameBytes) % frameBytes;
        const std::uint8_t silence = pcm_->Format().wBitsPerSample == 8 ? 0x80 : 0;
        std::memset(pending_.data() + bytes, silence, missing);
        bytes += missing;
    }
    pendingBytes_ = bytes;
    writtenBytes_ = 0;
    return true;
}

bool AlsaWaveOut::WritePending() {
    {
        const std::lock_guard lock(pcm_->Mutex());
        if (resets_ != resetsAtPull_) {
            // Pulled before a reset: the front has handed those headers back.
            writtenBytes_ = pendingBytes_;
        } else {
            const std::size_t frameBytes = pcm_->FrameBytes();
            const auto frames =
                static_cast<snd_pcm_uframes_t>((pendingBytes_ - writtenBytes_) / frameBytes);
            const snd_pcm_sframes_t written =
                Check(snd_pcm_writei(pcm_->Handle(), pending_.data() + writtenBytes_, frames),
                      pcm_->Device(), "playing");
            if (written == -EAGAIN) {
                return false;
            }
            if (written < 0) {
                RecoverLocked(written);
                return true;
            }
            writtenBytes_ += static_cast<std::size_t>(written) * frameBytes;
            if (writtenBytes_ < pendingBytes_) {
                return false;
            }
        }
    }
    // Also after a reset: a header queued anew may have been pulled with them.
    port_.ReturnPulled();
    return true;
}

void AlsaWaveOut::RecoverLocked(long err) {
    // An underrun needs only a prepare (see AlsaWaveIn::RecoverLocked).
    const int result =
        err == -EPIPE ? Check(snd_pcm_prepare(pcm_->Handle()), pcm_->Device(), "playback stopped")
                      : Check(snd_pcm_recover(pcm_->Handle(), static_cast<int>(err), 1),
                              pcm_->Device(), "playback stopped");
    if (result < 0) {
        lost_ = FromAlsa(result);
    }
}

// A sound shorter than the start threshold would otherwise wait for more.
void AlsaWaveOut::StartWhatIsWritten() {
    const std::lock_guard lock(pcm_->Mutex());
    snd_pcm_t* pcm = pcm_->Handle();
    if (resets_ != resetsAtPull_ || snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED) {
        return;
    }
    const snd_pcm_sframes_t room = Check(snd_pcm_avail_update(pcm), pcm_->Device(), "playing");
    if (room >= 0 && static_cast<snd_pcm_uframes_t>(room) < pcm_->BufferFrames()) {
        Check(snd_pcm_start(pcm), pcm_->Device(), "starting playback");
    }
}

// The device is gone: what is queued comes back unplayed, so that the client
// is not left waiting for it.
void AlsaWaveOut::DiscardQueued() {
    while (port_.Pull(pending_.data(), pending_.size()) > 0) {
    }
    pendingBytes_ = writtenBytes_ = 0;
    port_.ReturnPulled();
}

void AlsaWaveOut::PlayOut() {
    snd_pcm_t* pcm = pcm_->Handle();
    const auto& device = pcm_->Device();
    const auto state = snd_pcm_state(pcm);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED) {
        return;
    }
    // A non-blocking drain returns at once on most devices and leaves the
    // device draining; the PulseAudio plugin drains before it returns.
    int err = Check(snd_pcm_drain(pcm), device, "playing out");
    const auto bufferTime = std::chrono::duration<double>(
        static_cast<double>(pcm_->BufferFrames()) / pcm_->Format().nSamplesPerSec);
    const auto deadline = std::chrono::steady_clock::now() + bufferTime + std::chrono::seconds(1);
    while (err == -EAGAIN && snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace kolebnik::alsa
