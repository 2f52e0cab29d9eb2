/*
 * Lets closed playback devices finish their sound on a background thread. Keep starts what was
 * written, sets a deadline and lists the device; the thread moves each due device off the list,
 * then drains and closes it without the state's mutex. TakeOver takes a device back off the list
 * or marks it to end early, and waits on the condition variable the thread signals after each
 * close. Where both locks are held, the state's mutex is taken before the PCM's, never the other
 * way round.
 */
#include "platform/alsa/AlsaPlayOut.h"

#include <algorithm>
#include <cerrno>

#include "platform/mm/DriverCall.h"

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
    // A failed delay query counts as nothing left, so the device falls due at once instead of
    // being polled until its deadline.
    if (snd_pcm_state(pcm.Handle()) != SND_PCM_STATE_RUNNING ||
        pcm.Check(snd_pcm_delay(pcm.Handle(), &delay), "playing out") < 0) {
        return 0;
    }
    return std::max<snd_pcm_sframes_t>(delay, 0);
}

}  // namespace

AlsaPlayOut::AlsaPlayOut() : state_(std::make_shared<State>()) {}

AlsaPlayOut::~AlsaPlayOut() {
    std::unique_lock lock(state_->mutex);
    state_->quit = true;
    state_->changed.notify_all();
    // With nothing ever kept, latestDeadline is still the clock's epoch, so the later of it and
    // now is used.
    const auto limit = std::max(Clock::now(), state_->latestDeadline) + mm::front::kDriverCallBound;
    const bool ended = state_->changed.wait_until(lock, limit, [this] { return !state_->running; });
    if (!ended) {
        // Set under the mutex while the thread still runs; Run clears it just before it returns.
        state_->leftBehind.emplace();
    }
    lock.unlock();
    if (!thread_.joinable()) {
        return;
    }
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void AlsaPlayOut::Keep(std::unique_ptr<AlsaPcm> pcm) {
    {
        const std::lock_guard lock(pcm->Mutex());
        // On this return the guard goes before the parameter pcm, so the mutex is unlocked before
        // the PCM that owns it is destroyed.
        if (!pcm->StartWhatIsWrittenLocked()) {
            return;
        }
    }
    const auto bufferTime = std::chrono::duration<double>(static_cast<double>(pcm->BufferFrames()) /
                                                          pcm->Format().nSamplesPerSec);
    // A buffer of 24000 frames at 48000 Hz gives 0.5 s, so a deadline 1.5 s from now.
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(bufferTime) + 1s;
    {
        const std::lock_guard lock(state_->mutex);
        state_->kept.push_back({std::move(pcm), deadline});
        state_->latestDeadline = std::max(state_->latestDeadline, deadline);
        if (!thread_.joinable()) {
            // Set here and not in Run, so that a destructor that comes before the thread is
            // scheduled still waits for it.
            state_->running = true;
            thread_ = std::thread([state = state_] { state->Run(); });
        }
    }
    state_->changed.notify_all();
}

std::unique_ptr<AlsaPcm> AlsaPlayOut::TakeOver(const std::string& device,
                                               const mm::WAVEFORMATEX& format) {
    std::unique_lock lock(state_->mutex);
    std::unique_ptr<AlsaPcm> taken;
    for (auto it = state_->kept.begin(); it != state_->kept.end();) {
        if (it->pcm->Device() != device) {
            ++it;
        } else if (!taken && SameFormat(it->pcm->Format(), format) && Unplayed(*it->pcm) > 0) {
            taken = std::move(it->pcm);
            it = state_->kept.erase(it);
        } else {
            // Reached by a device in another format, one that has stopped, or a second match once
            // one is taken.
            it->wanted = true;
            ++it;
        }
    }
    state_->changed.notify_all();
    state_->changed.wait_for(lock, mm::front::kDriverCallBound,
                             [&] { return !state_->HoldsLocked(device); });
    return taken;
}

void AlsaPlayOut::State::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        const auto due = DueLocked();
        if (due != kept.end()) {
            Kept ending = std::move(*due);
            kept.erase(due);
            const std::string device = ending.pcm->Device();
            // Entered before the mutex is released, so that HoldsLocked sees the device without a
            // gap until it is closed.
            finishing.insert(device);
            lock.unlock();
            Finish(std::move(ending));
            lock.lock();
            // Erasing by iterator removes one entry; erasing by name would remove every entry of
            // that name.
            finishing.erase(finishing.find(device));
            changed.notify_all();
        } else if (kept.empty()) {
            // Once quit is set every kept device is due, so the list is empty by the time this is
            // reached.
            if (quit) {
                running = false;
                leftBehind.reset();
                changed.notify_all();
                return;
            }
            changed.wait(lock);
        } else {
            changed.wait_for(lock, kLookInterval);
        }
    }
}

std::vector<AlsaPlayOut::Kept>::iterator AlsaPlayOut::State::DueLocked() {
    const auto now = Clock::now();
    // The last period is left to the device's own drain, which ends the sound
    // cleanly (a card would otherwise play on into what the buffer held before).
    return std::find_if(kept.begin(), kept.end(), [&](Kept& k) {
        // With periods of 960 frames a device falls due at 960 unplayed frames or fewer, and a
        // stopped one, which counts as 0, at once. The device is asked last, only when the cheaper
        // tests fail.
        return quit || k.wanted || now >= k.deadline ||
               Unplayed(*k.pcm) <= static_cast<snd_pcm_sframes_t>(k.pcm->PeriodFrames());
    });
}

bool AlsaPlayOut::State::HoldsLocked(const std::string& device) const {
    return finishing.contains(device) || std::any_of(kept.begin(), kept.end(), [&](const Kept& k) {
               return k.pcm->Device() == device;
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
    const int err = pcm.Check(snd_pcm_drain(handle), "playing out");
    // Closing now would cut off the last period, so the drain is watched until the state changes
    // or the deadline passes. Sleeping under the PCM's lock holds up no one, as the PCM has left
    // the list.
    while (err == -EAGAIN && snd_pcm_state(handle) == SND_PCM_STATE_DRAINING &&
           Clock::now() < kept.deadline) {
        std::this_thread::sleep_for(kLookInterval);
    }
}

}  // namespace kolebnik::alsa
