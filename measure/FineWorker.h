#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "measure/BlockConsumer.h"
#include "measure/FineChannels.h"
#include "measure/SoundWorker.h"

namespace kolebnik {

// Runs the fine meter on a thread of its own, so that the capture thread only copies its
// blocks here. A window of a second, estimated every Hop seconds, of the channel the choice
// names (through its reference). As a consumer of a measuring session it takes each block's
// channels and starts afresh when the recording stopped.
class TFineWorker : public BlockConsumer {
  public:
    // Called on the worker's thread for each estimate, with the sample rate of its sound.
    using TReport = std::function<void(const TFineResult& Result, std::int64_t EndSample,
                                       std::int32_t SampleRate)>;

    TFineWorker(double HopSeconds, TReport Report, TFineChoice Choice = {});
    // Stops the thread; no report runs once it returns. Not from the report itself.
    ~TFineWorker() override = default;
    TFineWorker(const TFineWorker&) = delete;
    TFineWorker& operator=(const TFineWorker&) = delete;

    // Any thread (the capture thread): a copy of the samples goes to the worker. A new sample
    // rate starts a new window. Right, of the same frames, is read when the choice needs it.
    void Push(std::span<const std::int16_t> Left, std::int32_t SampleRate,
              std::vector<std::int16_t> Right = {});
    // Any thread: the sound pushed so far is forgotten, so that the next estimate covers
    // only what comes after (recording restarted, fine mode switched on).
    void Restart();
    // Any thread: the readings from now on are of Choice (a reference switched on or off),
    // each over sound pushed after this call.
    void SetChoice(TFineChoice Choice);

    void BlockArrived(const TMeasuredBlock& Block) override;
    void RecordingStopped() override { Restart(); }

  private:
    struct TBlock {
        std::vector<std::int16_t> Samples;
        std::vector<std::int16_t> Right;
        std::int32_t SampleRate = 0;
        bool Restart = false;
        std::optional<TFineChoice> Choice;  // with Restart: the choice from then on
    };

    void Measure(const TBlock& Block);

    double FHopSeconds;
    TReport FReport;
    TFineChoice FChoice;                    // the worker thread's
    std::atomic<bool> FCopyRight;           // the choice needs the right channel: the pushers'
    std::unique_ptr<TFineChannels> FMeter;  // the worker thread's alone
    TSoundWorker<TBlock> FWorker;           // last: it starts once the rest is in place
};

}  // namespace kolebnik
