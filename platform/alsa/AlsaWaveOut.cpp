#include "platform/alsa/AlsaWaveOut.h"

#include <cerrno>
#include <cstring>

#include "platform/alsa/AlsaError.h"

namespace kolebnik::alsa {
namespace {

constexpr int kWaitMs = 200;

// The silence ahead of a start from empty: enough for a block to come late by
// the steps in which a sound server hands recorded sound over, while the
// window's thread is busy drawing and the device asks for more a period late;
// still a start no one hears as late.
constexpr unsigned kMarginMs = 160;

std::uint8_t SilenceByte(const mm::WAVEFORMATEX& format) {
    return format.wBitsPerSample == 8 ? 0x80 : 0;
}

// Unsigned 8-bit samples as signed 16-bit ones of the same level.
void Widen(const std::uint8_t* from, std::size_t bytes, std::uint8_t* to) {
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto sample = static_cast<std::uint16_t>((from[i] ^ 0x80) << 8);
        to[2 * i] = static_cast<std::uint8_t>(sample & 0xff);
        to[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
}

}  // namespace

AlsaWaveOut::AlsaWaveOut(std::unique_ptr<AlsaPcm> pcm, const mm::WAVEFORMATEX& format,
                         mm::WaveOutPort& port, AlsaPlayOut& playOut)
    : pcm_(std::move(pcm)),
      port_(port),
      playOut_(playOut),
      frontFormat_(format),
      widened_(format.wBitsPerSample != pcm_->Format().wBitsPerSample),
      // one frame more, to complete a frame that a header splits
      pulled_((pcm_->PeriodFrames() + 1) * format.nBlockAlign),
      pending_(widened_ ? 2 * pulled_.size() : 0),
      margin_(std::size_t{pcm_->Format().nSamplesPerSec} * kMarginMs / 1000 * pcm_->FrameBytes(),
              SilenceByte(pcm_->Format())),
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
            const int err = pcm_->DropLocked("stopping playback", "playback stopped");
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
        playOut_.Keep(std::move(pcm_));
    } else {
        pcm_.reset();
    }
    return mm::MMSYSERR_NOERROR;
}

void AlsaWaveOut::Run() {
    while (!quit_) {
        if (lost_ != 0) {
            DiscardQueued();
            pcm_->WaitForWake(-1);
        } else if (writtenBytes_ == pendingBytes_ && !PullPending()) {
            StartWhatIsWritten();
            pcm_->WaitForWake(-1);
        } else if (!WritePending()) {
            pcm_->WaitForFrames(pcm_->PeriodFrames(), kWaitMs);
        }
    }
}

bool AlsaWaveOut::PullPending() {
    resetsAtPull_ = resets_;
    const std::size_t bytes = PullFrames();
    if (bytes == 0) {
        return false;
    }
    if (widened_) {
        Widen(pulled_.data(), bytes, pending_.data());
    }
    pendingBytes_ = widened_ ? 2 * bytes : bytes;
    writtenBytes_ = 0;
    lastTaken_ = std::chrono::steady_clock::now();
    return true;
}

std::size_t AlsaWaveOut::PullFrames() {
    const std::size_t frameBytes = frontFormat_.nBlockAlign;
    std::size_t bytes = port_.Pull(pulled_.data(), pulled_.size() - frameBytes);
    // A header that ends inside a frame: the frame is completed from the
    // next one, or with silence when nothing follows.
    if (bytes % frameBytes != 0) {
        bytes += port_.Pull(pulled_.data() + bytes, frameBytes - bytes % frameBytes);
        const std::size_t missing = (frameBytes - bytes % frameBytes) % frameBytes;
        std::memset(pulled_.data() + bytes, SilenceByte(frontFormat_), missing);
        bytes += missing;
    }
    return bytes;
}

const std::uint8_t* AlsaWaveOut::Pending() const {
    return widened_ ? pending_.data() : pulled_.data();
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
            snd_pcm_sframes_t written = PutMarginLocked();
            if (written >= 0) {
                written = Write(Pending() + writtenBytes_, frames);
            }
            if (written == -EAGAIN) {
                return LostForNoSoundTakenLocked();
            }
            if (written < 0) {
                if (!LostForNoSoundTakenLocked()) {
                    RecoverLocked(written);
                }
                return true;
            }
            if (written > 0) {
                lastTaken_ = std::chrono::steady_clock::now();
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

// Blocks that arrive at the pace they play (play-through hands over each one
// as it is recorded) come a little early or late; started with the first
// block alone, the device would run dry before nearly every later one. So a
// device that starts from empty, at open, after an underrun or a reset, first
// gets a stretch of silence. Returns what writing it returned; 0 when the
// device holds sound already.
snd_pcm_sframes_t AlsaWaveOut::PutMarginLocked() {
    snd_pcm_t* pcm = pcm_->Handle();
    if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED) {
        return 0;
    }
    const snd_pcm_sframes_t room = pcm_->Check(snd_pcm_avail_update(pcm), "playing");
    if (room < 0 || static_cast<snd_pcm_uframes_t>(room) < pcm_->BufferFrames()) {
        return 0;
    }
    return Write(margin_.data(), margin_.size() / pcm_->FrameBytes());
}

snd_pcm_sframes_t AlsaWaveOut::Write(const std::uint8_t* data, std::size_t frames) {
    return pcm_->Check(snd_pcm_writei(pcm_->Handle(), data, static_cast<snd_pcm_uframes_t>(frames)),
                       "playing");
}

void AlsaWaveOut::RecoverLocked(long err) {
    const int result = pcm_->RecoverLocked(err, "playback stopped");
    if (result < 0) {
        lost_ = FromAlsa(result);
    }
}

// A device with sound to take that has taken none for 3 s has gone.
bool AlsaWaveOut::LostForNoSoundTakenLocked() {
    const int stalled = pcm_->StalledError(lastTaken_, "playing: the device took no sound for 3 s");
    if (stalled != 0) {
        lost_ = FromAlsa(stalled);
    }
    return stalled != 0;
}

// A sound shorter than the start threshold would otherwise wait for more.
void AlsaWaveOut::StartWhatIsWritten() {
    const std::lock_guard lock(pcm_->Mutex());
    if (resets_ == resetsAtPull_) {
        pcm_->StartWhatIsWrittenLocked();
    }
}

// The device is gone: what is queued comes back unplayed, so that the client
// is not left waiting for it.
void AlsaWaveOut::DiscardQueued() {
    while (port_.Pull(pulled_.data(), pulled_.size()) > 0) {
    }
    pendingBytes_ = writtenBytes_ = 0;
    port_.ReturnPulled();
}

}  // namespace kolebnik::alsa
