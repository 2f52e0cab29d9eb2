#include "measure/FineWorker.h"

#include <deque>
#include <exception>
#include <utility>

namespace kolebnik {
namespace {

constexpr double kWindowSeconds = 1.0;

}  // namespace

TFineWorker::TFineWorker(double HopSeconds, TReport Report, TFineChoice Choice)
    : FHopSeconds(HopSeconds),
      FReport(std::move(Report)),
      FChoice(Choice),
      FCopyRight(Choice.NeedsRight()),
      FWorker([this](TBlock& Block) { Measure(Block); },
              // The window starts afresh after the sound let go; a choice still waiting is no
              // sound and goes on with the restart, or the readings would stay in the old one.
              [](std::deque<TBlock>& Waiting, const TBlock& Next) {
                  std::optional<TFineChoice> choice;
                  for (const TBlock& waiting : Waiting) {
                      choice = waiting.Choice ? waiting.Choice : choice;
                  }
                  Waiting.clear();
                  Waiting.push_back({{}, {}, Next.SampleRate, true, choice});
              }) {}

void TFineWorker::Push(std::span<const std::int16_t> Left, std::int32_t SampleRate,
                       std::vector<std::int16_t> Right) {
    FWorker.Push({std::vector<std::int16_t>(Left.begin(), Left.end()), std::move(Right), SampleRate,
                  false, std::nullopt},
                 SampleRate);
}

void TFineWorker::Restart() {
    FWorker.PushInstead({{}, {}, 0, true, std::nullopt});
}

void TFineWorker::SetChoice(TFineChoice Choice) {
    FCopyRight.store(Choice.NeedsRight());
    FWorker.PushInstead({{}, {}, 0, true, Choice});
}

void TFineWorker::BlockArrived(const TMeasuredBlock& Block) {
    Push(Block.LeftSamples, Block.Format.SampleRate,
         FCopyRight.load() ? RightChannelOf(Block.Left, Block.Right, Block.Size, Block.Format)
                           : std::vector<std::int16_t>());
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
