#pragma once
// The counter's results, each with the fine estimate of the sound it counted: the window of
// the counter's gate (48000 samples) that ends with the result's sample, which is its whole
// measuring period but for at most one period of the signal (or, for a forced result, the
// timeout's extra 11001 samples). What a result shows is left as the counter made it; the
// estimate only says how far it can be trusted (see ReadingMarks.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measure/BlockConsumer.h"
#include "measure/FineEstimator.h"
#include "measure/FineMeter.h"
#include "measure/FrequencyCounter.h"
#include "measure/FrequencyDisplay.h"
#include "measure/SoundWorker.h"

namespace kolebnik {

// One result of the counter as its display got it, and where it came from.
struct TClassicResult {
    int BarPosition = 0;
    std::string Readout;
    TColor Indicator;
    double FrequencyHz = 0.0;
    // Samples of its measuring period; 0 when not known (a block that held two results).
    std::int32_t PeriodSamples = 0;
    // The timeout's result: no rising crossing closed the period.
    bool Forced = false;
    TBlockFormat Format;  // of the block the period ended in
};

struct TCheckedResult {
    TClassicResult Classic;
    // None when no estimate could be made (a rate below the fine meter's, a worker that fell
    // behind, a period whose place in its block is not known).
    std::optional<TFineResult> Fine;
};

// The counter's display and a consumer of the same session: each result is taken when the
// counter shows it, placed in its block when the session hands the block on, estimated and
// reported, in the order the counter made them. The window estimate runs on a thread of its
// own (OwnThread), within BlockArrived (Inline: a file, a test), or where the owner hands it
// (a window's UI thread, which shows the results: about 3 ms a second of sound).
class TResultCheck final : public FrequencyDisplay, public BlockConsumer {
  public:
    enum class TThreading { Inline, OwnThread };
    // Where the estimates run, once per result.
    using TReport = std::function<void(const TCheckedResult& Result)>;
    // Runs Work later, one at a time and in the order handed, while the check exists.
    using THandOver = std::function<void(std::function<void()> Work)>;

    // Counter is the one whose display this is; it outlives the check.
    TResultCheck(const TFrequencyCounter& Counter, TReport Report,
                 TThreading Threading = TThreading::OwnThread);
    TResultCheck(const TFrequencyCounter& Counter, TReport Report, THandOver HandOver);
    // Stops the thread; no report runs once it returns.
    ~TResultCheck() override = default;
    TResultCheck(const TResultCheck&) = delete;
    TResultCheck& operator=(const TResultCheck&) = delete;

    // The counter's calls, on its thread.
    void SetBarPosition(int Position) override;
    void SetReadoutText(const std::string& Text) override;
    void SetIndicatorColor(TColor Color) override;
    void EnableFlashTimer() override;

    // The session's, on the capture thread: the block the counter has just counted.
    void BlockArrived(const TMeasuredBlock& Block) override;
    // The counter's period starts afresh, and so does the window.
    void RecordingStopped() override;

  private:
    static constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);
    struct TPlacedResult {
        std::size_t End = kNoPlace;  // samples of the block up to and with the result's own
        TClassicResult Result;
    };
    struct TWork {
        std::vector<std::int16_t> Samples;
        std::int32_t SampleRate = 0;
        std::vector<TPlacedResult> Results;
        bool Restart = false;  // the window starts afresh before these samples
        bool Dropped = false;  // the samples were let go: the results go unchecked
    };

    void Check(TWork& Work);
    // Appends the block's samples from Done up to End to the window.
    void AppendUpTo(const TWork& Work, std::size_t& Done, std::size_t End);

    const TFrequencyCounter& FCounter;
    TReport FReport;
    THandOver FHandOver;
    // The counter's thread alone.
    TClassicResult FShowing;            // the result whose calls are under way
    std::vector<TClassicResult> FMade;  // results made in the block being counted
    std::int64_t FSinceResult = 0;      // samples counted since the last result
    bool FRestartNext = false;
    // The worker's alone (Inline: the capture thread's).
    std::unique_ptr<TFineMeter> FMeter;
    // Last: it starts once the rest is in place; none Inline or handed over.
    std::unique_ptr<TSoundWorker<TWork>> FWorker;
};

}  // namespace kolebnik
