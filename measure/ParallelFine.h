#pragma once
// The fine readings of a file on every core. A file is read in windows one after the other
// (each second once): runs of them go to a few worker threads, each with trackers of its own
// (TFineTracker), which start afresh at each run's first window, where one pass starts its track
// afresh too; their readings come back in order. The readings are those of TFineChannels with a
// hop of a whole window, to the last bit.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "measure/FineChannels.h"
#include "measure/FineTracker.h"

namespace kolebnik {

class TParallelFine {
  public:
    // Threads: the worker threads (at least one).
    TParallelFine(std::int32_t SampleRate, double WindowSeconds, TFineChoice Choice,
                  unsigned Threads);
    // Ends the workers; windows not yet reported are dropped.
    ~TParallelFine();
    TParallelFine(const TParallelFine&) = delete;
    TParallelFine& operator=(const TParallelFine&) = delete;

    // As TFineChannels::Append; Report runs on the calling thread, in the windows' order, for
    // the windows done so far. Waits while many windows are waiting already.
    void Append(std::span<const std::int16_t> Left, std::span<const std::int16_t> Right,
                const TFineMeter::TReport& Report);
    // Reports every whole window appended so far.
    void Finish(const TFineMeter::TReport& Report);

  private:
    struct TWindow {
        std::int64_t End = 0;
        std::vector<std::int16_t> Left;
        std::vector<std::int16_t> Right;
        bool Done = false;
        TFineResult Result;
    };

    void Work();
    bool RunReady() const;
    void Queue();
    // Reports the done windows at the front; with Until, waits until at most that many are
    // left.
    void ReportDone(const TFineMeter::TReport& Report, std::size_t Until);

    std::int32_t FSampleRate;
    std::size_t FWindowSamples;
    TFineChoice FChoice;
    std::size_t FMostWaiting;
    TWindow FFilling;
    std::int64_t FSeen = 0;
    std::mutex FMutex;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::deque<TWindow> FWindows;  // in order, done or not; the front is reported next
    std::size_t FNextToWork = 0;   // index into FWindows of the first not taken by a worker
    bool FFinished = false;        // no more windows come
    bool FStop = false;
    std::vector<std::thread> FThreads;  // last: they start once the rest is in place
};

}  // namespace kolebnik
