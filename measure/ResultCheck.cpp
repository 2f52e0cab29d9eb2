#include "measure/ResultCheck.h"

#include <deque>
#include <exception>
#include <utility>

namespace kolebnik {
namespace {

// The window: the counter's gate, whatever the rate, so that it spans the period's length.
constexpr double kWindowSamples = TFrequencyCounter::kGate;

}  // namespace

TResultCheck::TResultCheck(const TFrequencyCounter& Counter, TReport Report, TThreading Threading)
    : FCounter(Counter), FReport(std::move(Report)) {
    if (Threading == TThreading::OwnThread) {
        // The results of the sound let go are reported unchecked, and the window starts afresh.
        FWorker =
            std::make_unique<TSoundWorker<TWork>>([this](TWork& Work) { Check(Work); },
                                                  [](std::deque<TWork>& Waiting, TWork& Next) {
                                                      for (TWork& waiting : Waiting) {
                                                          waiting.Samples.clear();
                                                          waiting.Dropped = true;
                                                      }
                                                      Next.Restart = true;
                                                  });
    }
}

TResultCheck::TResultCheck(const TFrequencyCounter& Counter, TReport Report, THandOver HandOver)
    : FCounter(Counter), FReport(std::move(Report)), FHandOver(std::move(HandOver)) {}

void TResultCheck::SetBarPosition(int Position) {
    FShowing = TClassicResult();
    FShowing.BarPosition = Position;
}

// The counter stores its value before it shows any of it.
void TResultCheck::SetReadoutText(const std::string& Text) {
    FShowing.Readout = Text;
    FShowing.FrequencyHz = FCounter.Frequency();
}

void TResultCheck::SetIndicatorColor(TColor Color) {
    FShowing.Indicator = Color;
}

void TResultCheck::EnableFlashTimer() {
    FMade.push_back(FShowing);
}

// The counter has taken the block: the samples it has counted since its last result are the
// block's last ones, which places that result. Blocks are shorter than the gate but in 8-bit
// mono, where one can hold two results; the earlier one's place is not known.
void TResultCheck::BlockArrived(const TMeasuredBlock& Block) {
    const std::size_t count = Block.LeftSamples.size();
    TWork work{std::vector<std::int16_t>(Block.LeftSamples.begin(), Block.LeftSamples.end()),
               Block.Format.SampleRate,
               {},
               std::exchange(FRestartNext, false),
               false};
    const std::int32_t since = FCounter.State().SampleCount;
    for (std::size_t k = 0; k < FMade.size(); ++k) {
        TPlacedResult placed{kNoPlace, std::move(FMade[k])};
        placed.Result.Format = Block.Format;
        if (k + 1 == FMade.size()) {
            placed.End = count - static_cast<std::size_t>(since);
            if (FMade.size() == 1) {
                placed.Result.PeriodSamples =
                    static_cast<std::int32_t>(FSinceResult + static_cast<std::int64_t>(placed.End));
                placed.Result.Forced = placed.Result.PeriodSamples > TFrequencyCounter::kTimeout;
            }
        }
        work.Results.push_back(std::move(placed));
    }
    FSinceResult = FMade.empty() ? FSinceResult + static_cast<std::int64_t>(count) : since;
    FMade.clear();
    if (FHandOver) {
        FHandOver([this, shared = std::make_shared<TWork>(std::move(work))] { Check(*shared); });
    } else if (FWorker) {
        const std::int32_t rate = work.SampleRate;
        FWorker->Push(std::move(work), rate);
    } else {
        Check(work);
    }
}

void TResultCheck::RecordingStopped() {
    FSinceResult = 0;
    FMade.clear();
    FRestartNext = true;
}

// Nothing may escape the worker: a block that cannot be estimated (out of memory) leaves its
// results unchecked and the window starts afresh.
void TResultCheck::Check(TWork& Work) {
    if (Work.Restart || Work.Dropped || !FMeter || FMeter->SampleRate() != Work.SampleRate) {
        FMeter.reset();
    }
    const bool measurable =
        !Work.Dropped && Work.SampleRate >= kFineLowestRate && Work.SampleRate <= kFineHighestRate;
    std::size_t done = 0;
    for (TPlacedResult& placed : Work.Results) {
        std::optional<TFineResult> fine;
        if (measurable && placed.End != kNoPlace) {
            try {
                AppendUpTo(Work, done, placed.End);
                fine = FMeter->EstimateLast();
            } catch (const std::exception&) {
                FMeter.reset();
            }
        }
        FReport({std::move(placed.Result), std::move(fine)});
    }
    if (measurable) {
        try {
            AppendUpTo(Work, done, Work.Samples.size());
        } catch (const std::exception&) {
            FMeter.reset();
        }
    }
}

void TResultCheck::AppendUpTo(const TWork& Work, std::size_t& Done, std::size_t End) {
    if (!FMeter) {
        FMeter =
            std::make_unique<TFineMeter>(Work.SampleRate, kWindowSamples / Work.SampleRate, 0.0);
    }
    if (End > Done) {
        FMeter->Append(std::span(Work.Samples).subspan(Done, End - Done), {});
        Done = End;
    }
}

}  // namespace kolebnik
