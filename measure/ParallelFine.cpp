#include "measure/ParallelFine.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kolebnik {
namespace {

// A worker takes the windows of a run one after the other, tracking the tone from one to the
// next; each run starts where the track starts afresh in one pass.
constexpr std::size_t kRunWindows = kFreshTrackQuarters / 4;
// Runs waiting per worker: enough that none waits for the reader, few enough that a long file's
// sound is not held in memory.
constexpr std::size_t kWaitingPerThread = 2;

// As TFineMeter gives it for windows a whole window apart: the window's quarters, then its
// estimate.
TFineResult Estimated(TFineTracker& Tracker, std::span<const std::int16_t> Window,
                      std::int64_t End) {
    const std::size_t quarter = Tracker.QuarterSamples();
    for (std::size_t q = 0; quarter != 0 && q < 4; ++q) {
        Tracker.AddQuarter(Window.subspan(q * quarter, quarter));
    }
    TFineResult result = quarter != 0 ? Tracker.EstimateTracked(Window) : Tracker.Estimate(Window);
    result.WindowEnd = End;
    return result;
}

}  // namespace

TParallelFine::TParallelFine(std::int32_t SampleRate, double WindowSeconds, TFineChoice Choice,
                             unsigned Threads)
    : FSampleRate(SampleRate),
      FWindowSamples(static_cast<std::size_t>(std::llround(WindowSeconds * SampleRate))),
      FChoice(Choice),
      FMostWaiting(kWaitingPerThread * kRunWindows * std::max(Threads, 1u)) {
    for (unsigned t = 0; t < std::max(Threads, 1u); ++t) {
        FThreads.emplace_back([this] { Work(); });
    }
}

TParallelFine::~TParallelFine() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWork.notify_all();
    for (std::thread& thread : FThreads) {
        thread.join();
    }
}

void TParallelFine::Append(std::span<const std::int16_t> Left, std::span<const std::int16_t> Right,
                           const TFineMeter::TReport& Report) {
    const bool right = FChoice.NeedsRight() && Right.size() == Left.size();
    for (std::size_t n = 0; n < Left.size(); ++n) {
        FFilling.Left.push_back(Left[n]);
        if (right) {
            FFilling.Right.push_back(Right[n]);
        }
        ++FSeen;
        if (FFilling.Left.size() == FWindowSamples) {
            ReportDone(Report, FMostWaiting - 1);
            Queue();
        }
    }
    ReportDone(Report, FMostWaiting);
}

void TParallelFine::Finish(const TFineMeter::TReport& Report) {
    {
        const std::lock_guard lock(FMutex);
        FFinished = true;
    }
    FWork.notify_all();
    ReportDone(Report, 0);
}

void TParallelFine::Queue() {
    FFilling.End = FSeen;
    {
        const std::lock_guard lock(FMutex);
        FWindows.push_back(std::move(FFilling));
    }
    FWork.notify_one();
    FFilling = TWindow();
    FFilling.Left.reserve(FWindowSamples);
}

void TParallelFine::ReportDone(const TFineMeter::TReport& Report, std::size_t Until) {
    std::unique_lock lock(FMutex);
    for (;;) {
        while (!FWindows.empty() && FWindows.front().Done) {
            const TWindow window = std::move(FWindows.front());
            FWindows.pop_front();
            --FNextToWork;
            lock.unlock();
            Report(window.Result, window.End);
            lock.lock();
        }
        if (FWindows.size() <= Until) {
            return;
        }
        FDone.wait(lock, [this] { return FWindows.front().Done; });
    }
}

// The next run is whole, or the last one is there.
bool TParallelFine::RunReady() const {
    return FNextToWork + kRunWindows <= FWindows.size() ||
           (FFinished && FNextToWork < FWindows.size());
}

// Each worker has estimators of its own: an estimator is for one thread at a time.
void TParallelFine::Work() {
    TFineTracker measured(FSampleRate, FWindowSamples);
    std::unique_ptr<TFineTracker> reference;
    if (FChoice.ReferenceHz) {
        reference = std::make_unique<TFineTracker>(FSampleRate, FWindowSamples);
    }
    std::unique_lock lock(FMutex);
    for (;;) {
        FWork.wait(lock, [this] { return FStop || RunReady(); });
        if (FStop) {
            return;
        }
        // The deque's elements stay where they are while others come and go.
        std::vector<TWindow*> run;
        while (run.size() < kRunWindows && FNextToWork < FWindows.size()) {
            run.push_back(&FWindows[FNextToWork++]);
        }
        lock.unlock();
        measured.Restart();
        if (reference) {
            reference->Restart();
        }
        for (TWindow* window : run) {
            const auto samples = MeasuredChannel(FChoice, window->Left, window->Right);
            const TFineResult heard =
                samples.empty() ? TFineResult{} : Estimated(measured, samples, window->End);
            // A window without its right channel (mono sound) has no reference to give.
            const TFineResult tone = reference && !window->Right.empty()
                                         ? Estimated(*reference, window->Right, window->End)
                                         : TFineResult{};
            TFineResult result = ChoiceReading(FChoice, heard, tone);
            lock.lock();
            window->Result = std::move(result);
            window->Done = true;
            FDone.notify_all();
            lock.unlock();
        }
        lock.lock();
    }
}

}  // namespace kolebnik
