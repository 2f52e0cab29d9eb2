#include "measure/ParallelFine.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kolebnik {
namespace {

// Windows waiting per worker: enough that none waits for the reader, few enough that a long
// file's sound is not held in memory.
constexpr std::size_t kWaitingPerThread = 2;

TFineResult Estimated(TFineEstimator& Estimator, std::span<const std::int16_t> Window,
                      std::int64_t End) {
    TFineResult result = Estimator.Estimate(Window);
    result.WindowEnd = End;
    return result;
}

}  // namespace

TParallelFine::TParallelFine(std::int32_t SampleRate, double WindowSeconds, TFineChoice Choice,
                             unsigned Threads)
    : FSampleRate(SampleRate),
      FWindowSamples(static_cast<std::size_t>(std::llround(WindowSeconds * SampleRate))),
      FChoice(Choice),
      FMostWaiting(kWaitingPerThread * std::max(Threads, 1u)) {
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

// Each worker has estimators of its own: an estimator is for one thread at a time.
void TParallelFine::Work() {
    TFineEstimator measured(FSampleRate, FWindowSamples);
    std::unique_ptr<TFineEstimator> reference;
    if (FChoice.ReferenceHz) {
        reference = std::make_unique<TFineEstimator>(FSampleRate, FWindowSamples);
    }
    std::unique_lock lock(FMutex);
    for (;;) {
        FWork.wait(lock, [this] { return FStop || FNextToWork < FWindows.size(); });
        if (FStop) {
            return;
        }
        TWindow& window = FWindows[FNextToWork++];
        lock.unlock();
        const auto samples = MeasuredChannel(FChoice, window.Left, window.Right);
        const TFineResult heard =
            samples.empty() ? TFineResult{} : Estimated(measured, samples, window.End);
        // A window without its right channel (mono sound) has no reference to give.
        const TFineResult tone = reference && !window.Right.empty()
                                     ? Estimated(*reference, window.Right, window.End)
                                     : TFineResult{};
        TFineResult result = ChoiceReading(FChoice, heard, tone);
        lock.lock();
        window.Result = std::move(result);
        window.Done = true;
        FDone.notify_all();
    }
}

}  // namespace kolebnik
