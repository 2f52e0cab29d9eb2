#include "measure/FineWorker.h"

#include <exception>
#include <utility>

namespace kolebnik {
namespace {

constexpr double kWindowSeconds = 1.0;
// Sound waiting for a worker that fell this far behind (a machine too busy) is dropped and
// the window starts afresh, rather than readings arriving ever later.
constexpr double kMostBehindSeconds = 10.0;

}  // namespace

TFineWorker::TFineWorker(double HopSeconds, TReport Report, TFineChoice Choice)
    : FHopSeconds(HopSeconds),
      FReport(std::move(Report)),
      FChoice(Choice),
      FCopyRight(Choice.NeedsRight()),
      FThread([this] { Run(); }) {}

TFineWorker::~TFineWorker() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TFineWorker::Push(std::span<const std::int16_t> Left, std::int32_t SampleRate,
                       std::vector<std::int16_t> Right) {
    {
        const std::lock_guard lock(FMutex);
        if (static_cast<double>(FPendingSamples) > kMostBehindSeconds * SampleRate) {
            FPending.clear();
            FPendingSamples = 0;
            FPending.push_back({{}, {}, SampleRate, true, std::nullopt});
        }
        FPending.push_back({std::vector<std::int16_t>(Left.begin(), Left.end()), std::move(Right),
                            SampleRate, false, std::nullopt});
        FPendingSamples += Left.size();
    }
    FWake.notify_one();
}

void TFineWorker::Restart() {
    {
        const std::lock_guard lock(FMutex);
        FPending.clear();
        FPendingSamples = 0;
        FPending.push_back({{}, {}, 0, true, std::nullopt});
    }
    FWake.notify_one();
}

void TFineWorker::SetChoice(TFineChoice Choice) {
    {
        const std::lock_guard lock(FMutex);
        FPending.clear();
        FPendingSamples = 0;
        FPending.push_back({{}, {}, 0, true, Choice});
        FCopyRight.store(Choice.NeedsRight());
    }
    FWake.notify_one();
}

void TFineWorker::BlockArrived(const TMeasuredBlock& Block) {
    Push(Block.LeftSamples, Block.Format.SampleRate,
         FCopyRight.load() ? RightChannelOf(Block.Left, Block.Right, Block.Size, Block.Format)
                           : std::vector<std::int16_t>());
}

void TFineWorker::Run() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || !FPending.empty(); });
        if (FStop) {
            return;
        }
        TBlock block = std::move(FPending.front());
        FPending.pop_front();
        FPendingSamples -= block.Samples.size();
        lock.unlock();
        Measure(block);
        lock.lock();
    }
}

void TFineWorker::Measure(const TBlock& Block) {
    if (Block.Restart) {
        if (Block.Choice) {
            FChoice = *Block.Choice;
            FMeter.reset();
        } else if (FMeter) {
            FMeter->Restart();
        }
        return;
    }
    // No format the recorder opens is below it. A block copied as the choice changed may lack
    // the right channel that the new one needs.
    if (Block.SampleRate < kFineLowestRate || (FChoice.NeedsRight() && Block.Right.empty())) {
        return;
    }
    // Nothing may escape the thread: a block that cannot be measured (out of memory) is
    // dropped with the window so far, and the next one starts afresh.
    try {
        if (!FMeter || FMeter->SampleRate() != Block.SampleRate) {
            FMeter.reset();
            FMeter = std::make_unique<TFineChannels>(Block.SampleRate, kWindowSeconds, FHopSeconds,
                                                     FChoice);
        }
        FMeter->Append(Block.Samples, Block.Right,
                       [&](const TFineResult& Result, std::int64_t EndSample) {
                           FReport(Result, EndSample, Block.SampleRate);
                       });
    } catch (const std::exception&) {
        FMeter.reset();
    }
}

}  // namespace kolebnik
