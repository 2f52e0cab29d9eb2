#pragma once
// Playback devices whose stream closed while they still held sound. They
// play out on the keeper's thread and close then, so that a close does not
// wait for the end of the sound. Until its last period, opening the same
// device in the same format takes one over and the sound goes on: a client
// that opens anew for every block it plays (play-through does, as its ring
// runs empty after each block) is heard without a gap between the blocks.
//
// A play-out waits for the device, and one of a sound server that hangs
// never ends: nothing here waits for one longer than the front's bound past
// its own deadline. The keeper's state is shared with its thread, which may
// so outlive the keeper.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/alsa/AlsaPcm.h"
#include "platform/mm/DriverCall.h"
#include "platform/mm/mm.h"

namespace kolebnik::alsa {

class AlsaPlayOut {
  public:
    AlsaPlayOut();
    // Plays out what is kept, each within its deadline; a play-out that has
    // not ended by the latest deadline and the bound after it is left to end
    // on its own.
    ~AlsaPlayOut();
    AlsaPlayOut(const AlsaPlayOut&) = delete;
    AlsaPlayOut& operator=(const AlsaPlayOut&) = delete;

    // UI thread, closing a playback stream whose thread has ended: a device
    // with nothing left to play closes at once. Each is kept for at most its
    // buffer's length and a second more.
    void Keep(std::unique_ptr<AlsaPcm> pcm);
    // Any thread, before a playback device is opened: the kept device of that
    // name and format while it plays, else nullptr. Any other kept device of
    // that name is played out and closed first (a card's hardware device is
    // busy until it has), waiting at most the bound for it.
    std::unique_ptr<AlsaPcm> TakeOver(const std::string& device, const mm::WAVEFORMATEX& format);

  private:
    using Clock = std::chrono::steady_clock;
    struct Kept {
        std::unique_ptr<AlsaPcm> pcm;
        Clock::time_point deadline;
        // Taken over by another open of its device, which waits for it.
        bool wanted = false;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Kept> kept;
        // The devices Finish is playing out.
        std::multiset<std::string> finishing;
        Clock::time_point latestDeadline;
        bool quit = false;
        bool running = false;
        // Once the thread is let go at the end: until it has returned.
        std::optional<mm::front::LeftBehind> leftBehind;

        void Run();
        // Under mutex: one that is to end now, or kept.end().
        std::vector<Kept>::iterator DueLocked();
        // Under mutex: a device of that name is kept or playing out.
        bool HoldsLocked(const std::string& device) const;
    };

    // Without the state's mutex: plays out `kept` and closes it.
    static void Finish(Kept kept);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace kolebnik::alsa
