#pragma once
// A thread of its own that works through the sound handed to it, one piece at a time and in the
// order handed, so that the capture thread only copies its blocks. A worker that falls behind
// (a machine too busy) lets sound go rather than report ever later.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace kolebnik {

// How much sound may wait for a worker before it lets go of it.
constexpr double kMostBehindSeconds = 10.0;

// TItem holds its sound in Samples (a vector).
template <typename TItem>
class TSoundWorker {
  public:
    // Work runs on the worker's thread for each item. LetGo runs with the hand-over locked when
    // the sound waiting passes kMostBehindSeconds of the next item's SampleRate: it lets go of
    // what waits (and may mark the next item), so that the worker catches up.
    using TWork = std::function<void(TItem& Item)>;
    using TLetGo = std::function<void(std::deque<TItem>& Waiting, TItem& Next)>;

    TSoundWorker(TWork Work, TLetGo LetGo)
        : FWork(std::move(Work)), FLetGo(std::move(LetGo)), FThread([this] { Run(); }) {}
    // Stops the thread; no work runs once it returns, what still waits is dropped. Not from
    // the work itself.
    ~TSoundWorker() {
        {
            const std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    TSoundWorker(const TSoundWorker&) = delete;
    TSoundWorker& operator=(const TSoundWorker&) = delete;

    // Any thread.
    void Push(TItem Item, std::int32_t SampleRate) {
        {
            const std::lock_guard lock(FMutex);
            if (static_cast<double>(FWaitingSamples) > kMostBehindSeconds * SampleRate) {
                FLetGo(FWaiting, Item);
                FWaitingSamples = 0;
                for (const TItem& waiting : FWaiting) {
                    FWaitingSamples += waiting.Samples.size();
                }
            }
            FWaitingSamples += Item.Samples.size();
            FWaiting.push_back(std::move(Item));
        }
        FWake.notify_one();
    }
    // Any thread: what waits is dropped, and Item comes next.
    void PushInstead(TItem Item) {
        {
            const std::lock_guard lock(FMutex);
            FWaiting.clear();
            FWaitingSamples = Item.Samples.size();
            FWaiting.push_back(std::move(Item));
        }
        FWake.notify_one();
    }

  private:
    void Run() {
        std::unique_lock lock(FMutex);
        for (;;) {
            FWake.wait(lock, [this] { return FStop || !FWaiting.empty(); });
            if (FStop) {
                return;
            }
            TItem item = std::move(FWaiting.front());
            FWaiting.pop_front();
            FWaitingSamples -= item.Samples.size();
            lock.unlock();
            FWork(item);
            lock.lock();
        }
    }

    TWork FWork;
    TLetGo FLetGo;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TItem> FWaiting;
    std::size_t FWaitingSamples = 0;
    bool FStop = false;
    std::thread FThread;  // last: it starts once the rest is in place
};

}  // namespace kolebnik
