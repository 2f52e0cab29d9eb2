#pragma once
// Which channel the fine estimator reads, and a reference tone on the other one. The sound
// card's clock is the time base of every reading; a tone from a better clock on the right
// channel measures that time base in the same samples, so that the ratio of the two channels
// carries none of the card's error, its drift included.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "measure/FineMeter.h"

namespace kolebnik {

enum class TFineChannel { Left, Right };

struct TFineChoice {
    TFineChannel Channel = TFineChannel::Left;
    // The right channel carries a reference tone of this many hertz: each reading of the left
    // one is taken through it.
    std::optional<double> ReferenceHz;

    bool NeedsRight() const { return Channel == TFineChannel::Right || ReferenceHz.has_value(); }
};

// Measured's window read through the reference tone of ReferenceHz that Reference measured in
// the same samples: its frequencies times ReferenceHz over the reference's, the uncertainties
// of both combined. A reference that is not ok, or further from ReferenceHz than any card's
// clock is off (the wrong frequency given), leaves no reading and the status NoReference.
TFineResult ThroughReference(const TFineResult& Measured, const TFineResult& Reference,
                             double ReferenceHz);

// Of Left and Right, the same frames, the samples Choice measures.
std::span<const std::int16_t> MeasuredChannel(const TFineChoice& Choice,
                                              std::span<const std::int16_t> Left,
                                              std::span<const std::int16_t> Right);
// A window's reading as Choice makes it from the estimates of its channels: Measured, the
// measured channel's, through Reference, the right one's (an empty result where the sound has
// no right channel), when the choice has a reference tone; Measured as it is otherwise.
TFineResult ChoiceReading(const TFineChoice& Choice, const TFineResult& Measured,
                          const TFineResult& Reference);

// The fine meters of the channels a choice needs, fed the same blocks: each report is the
// chosen channel's window, through the reference when there is one. One thread.
class TFineChannels {
  public:
    TFineChannels(std::int32_t SampleRate, double WindowSeconds, double HopSeconds,
                  TFineChoice Choice);

    std::int32_t SampleRate() const { return FMeasured.SampleRate(); }

    // Left and Right of the same frames; Right may be empty when the choice needs no right
    // channel.
    void Append(std::span<const std::int16_t> Left, std::span<const std::int16_t> Right,
                const TFineMeter::TReport& Report);
    void Restart();

  private:
    TFineChoice FChoice;
    TFineMeter FMeasured;
    std::unique_ptr<TFineMeter> FReference;                      // with a reference
    std::vector<std::pair<TFineResult, std::int64_t>> FPending;  // the measured channel's
};

}  // namespace kolebnik
