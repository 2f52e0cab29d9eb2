#pragma once
// Playback devices whose stream closed while they still held sound. They
// play out on the keeper's thread and close then, so that a close does not
// wait for the end of the sound. Until its last period, opening the same
// device in the same format takes one over and the sound goes on: a client
// that opens anew for every block it plays (play-through does, as its ring
// runs empty after each block) is heard without a gap between the blocks.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/alsa/AlsaPcm.h"
#include "platform/mm/mm.h"

namespace kolebnik::alsa {

class AlsaPlayOut {
  public:
    AlsaPlayOut() = default;
    // Plays out what is kept, each within its bound.
    ~AlsaPlayOut();
    AlsaPlayOut(const AlsaPlayOut&) = delete;
    AlsaPlayOut& operator=(const AlsaPlayOut&) = delete;

    // UI thread, closing a playback stream whose thread has ended: a device
    // with nothing left to play closes at once. Each is kept for at most its
    // buffer's length and a second more.
    void Keep(std::unique_ptr<AlsaPcm> pcm);
    // UI thread, before a playback device is opened: the kept device of that
    // name and format while it plays, else nullptr. Any other kept device of
    // that name has played out and closed by then (a card's hardware device
    // is busy until it has).
    std::unique_ptr<AlsaPcm> TakeOver(const std::string& device, const mm::WAVEFORMATEX& format);

  private:
    using Clock = std::chrono::steady_clock;
    struct Kept {
        std::unique_ptr<AlsaPcm> pcm;
        Clock::time_point deadline;
    };

    void Run();
    // Under mutex_: one that is to end now, or kept_.end().
    std::vector<Kept>::iterator DueLocked();
    // Without mutex_: plays out `kept` and closes it.
    void Finish(Kept kept);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Kept> kept_;
    // The devices Finish is playing out.
    std::multiset<std::string> finishing_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace kolebnik::alsa
