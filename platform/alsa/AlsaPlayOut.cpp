#include "platform/alsa/AlsaPlayOut.h"

#include <algorithm>
#include <cerrno>

#include "platform/alsa/AlsaCall.h"

namespace kolebnik::alsa {
namespace {

using namespace std::chrono_literals;

// Half a period, so that a device is let go while its last period plays.
constexpr auto kLookInterval = 10ms;

bool SameFormat(const mm::WAVEFORMATEX& a, const mm::WAVEFORMATEX& b) {
    return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample;
}

// Frames the device has still to play while it plays; 0 once it stopped.
snd_pcm_sframes_t Unplayed(AlsaPcm& pcm) {
    const std::lock_guard lock(pcm.Mutex());
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_state(pcm.Handle()) != SND_PCM_STATE_RUNNING ||
        Check(snd_pcm_delay(pcm.Handle(), &delay), pcm.Device(), "playing out") < 0) {
        return 0;
    }
    return std::max<snd_pcm_sframes_t>(delay, 0);
}

}  // namespace

AlsaPlayOut::~AlsaPlayOut() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void AlsaPlayOut::Keep(std::unique_ptr<AlsaPcm> pcm) {
    {
        const std::lock_guard lock(pcm->Mutex());
        if (!pcm->StartWhatIsWrittenLocked()) {
            return;
        }
    }
    const auto bufferTime = std::chrono::duration<double>(static_cast<double>(pcm->BufferFrames()) /
                                                          pcm->Format().nSamplesPerSec);
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(bufferTime) + 1s;
    {
        const std::lock_guard lock(mutex_);
        kept_.push_back({std::move(pcm), deadline});
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    changed_.notify_all();
}

std::unique_ptr<AlsaPcm> AlsaPlayOut::TakeOver(const std::string& device,
                                               const mm::WAVEFORMATEX& format) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !finishing_.contains(device); });
    std::unique_ptr<AlsaPcm> taken;
    std::vector<Kept> others;
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->pcm->Device() != device) {
            ++it;
            continue;
        }
        if (!taken && SameFormat(it->pcm->Format(), format) && Unplayed(*it->pcm) > 0) {
            taken = std::move(it->pcm);
        } else {
            others.push_back(std::move(*it));
        }
        it = kept_.erase(it);
    }
    lock.unlock();
    for (auto& other : others) {
        Finish(std::move(other));
    }
    return taken;
}

void AlsaPlayOut::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto due = DueLocked();
        if (due != kept_.end()) {
            Kept kept = std::move(*due);
            kept_.erase(due);
            const std::string device = kept.pcm->Device();
            finishing_.insert(device);
            lock.unlock();
            Finish(std::move(kept));
            lock.lock();
            finishing_.erase(finishing_.find(device));
            changed_.notify_all();
        } else if (kept_.empty()) {
            if (quit_) {
                return;
            }
            changed_.wait(lock);
        } else {
            changed_.wait_for(lock, kLookInterval);
        }
    }
}

std::vector<AlsaPlayOut::Kept>::iterator AlsaPlayOut::DueLocked() {
    const auto now = Clock::now();
    // The last period is left to the device's own drain, which ends the sound
    // cleanly (a card would otherwise play on into what the buffer held before).
    return std::find_if(kept_.begin(), kept_.end(), [&](Kept& kept) {
        return quit_ || now >= kept.deadline ||
               Unplayed(*kept.pcm) <= static_cast<snd_pcm_sframes_t>(kept.pcm->PeriodFrames());
    });
}

// A non-blocking drain returns at once on most devices and leaves the device
// draining; the PulseAudio plugin drains before it returns.
void AlsaPlayOut::Finish(Kept kept) {
    AlsaPcm& pcm = *kept.pcm;
    const std::lock_guard lock(pcm.Mutex());
    snd_pcm_t* handle = pcm.Handle();
    const auto state = snd_pcm_state(handle);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED) {
        return;
    }
    const int err = Check(snd_pcm_drain(handle), pcm.Device(), "playing out");
    while (err == -EAGAIN && snd_pcm_state(handle) == SND_PCM_STATE_DRAINING &&
           Clock::now() < kept.deadline) {
        std::this_thread::sleep_for(kLookInterval);
    }
}

}  // namespace kolebnik::alsa
