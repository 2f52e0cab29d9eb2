/*
 * Feeds the chosen channel to one meter and, when the choice has a reference tone, the right
 * channel to a second one, then scales readings by the tone's true frequency over its measured
 * one. Append holds back the first meter's reports for a block and pairs them by order with the
 * second's, so the two must stay in step. The free functions do the arithmetic and keep no state.
 */
#include "measure/FineChannels.h"

#include <cmath>

#include "measure/ClockCorrection.h"

namespace kolebnik {
namespace {

double Relative(double Uncertainty, double Value) {
    return Uncertainty / Value;
}

}  // namespace

TFineResult ThroughReference(const TFineResult& Measured, const TFineResult& Reference,
                             double ReferenceHz) {
    TFineResult result = Measured;
    TFineReference through;
    through.ReferenceHz = ReferenceHz;
    through.Measured = std::make_shared<const TFineResult>(Measured);
    through.Reference = std::make_shared<const TFineResult>(Reference);
    if (Reference.Status == TFineStatus::Ok && Reference.HasFrequency()) {
        // A 1000 Hz reference read as 999.9 Hz gives about 100 ppm and is taken; one read as 998
        // Hz gives about 2004 ppm and leaves Ppm empty.
        const double ppm = (ReferenceHz / Reference.FrequencyHz - 1.0) * 1e6;
        if (std::abs(ppm) <= measure::MaximumClockErrorPpm) {
            through.Ppm = ppm;
        }
    }
    // Attached before the early returns, so that a rejected reading still carries both channels'
    // estimates.
    result.Reference = through;
    if (!through.Ppm) {
        result.Status = TFineStatus::NoReference;
        result.FrequencyHz = 0.0;
        result.UncertaintyHz = 0.0;
        return result;
    }
    // Relative divides by this frequency, so a window without one leaves here, its own status
    // kept.
    if (!Measured.HasFrequency()) {
        return result;
    }
    const double factor = ReferenceHz / Reference.FrequencyHz;
    result.FrequencyHz = Measured.FrequencyHz * factor;
    // Relative uncertainties add as squares: 3e-6 and 4e-6 make 5e-6, which is 0.0022 Hz at 440
    // Hz.
    result.UncertaintyHz =
        result.FrequencyHz * std::hypot(Relative(Measured.UncertaintyHz, Measured.FrequencyHz),
                                        Relative(Reference.UncertaintyHz, Reference.FrequencyHz));
    // The card's true rate: 48000 becomes about 48004.8 when 1000 Hz reads as 999.9 Hz.
    result.SampleRateHz = Measured.SampleRateHz * factor;
    if (result.SecondToneHz) {
        *result.SecondToneHz *= factor;
    }
    if (result.HumHz) {
        *result.HumHz *= factor;
    }
    return result;
}

std::span<const std::int16_t> MeasuredChannel(const TFineChoice& Choice,
                                              std::span<const std::int16_t> Left,
                                              std::span<const std::int16_t> Right) {
    return Choice.Channel == TFineChannel::Right ? Right : Left;
}

TFineResult ChoiceReading(const TFineChoice& Choice, const TFineResult& Measured,
                          const TFineResult& Reference) {
    return Choice.ReferenceHz ? ThroughReference(Measured, Reference, *Choice.ReferenceHz)
                              : Measured;
}

TFineChannels::TFineChannels(std::int32_t SampleRate, double WindowSeconds, double HopSeconds,
                             TFineChoice Choice)
    : FChoice(Choice), FMeasured(SampleRate, WindowSeconds, HopSeconds) {
    if (FChoice.ReferenceHz) {
        FReference = std::make_unique<TFineMeter>(SampleRate, WindowSeconds, HopSeconds);
    }
}

void TFineChannels::Append(std::span<const std::int16_t> Left, std::span<const std::int16_t> Right,
                           const TFineMeter::TReport& Report) {
    const std::span<const std::int16_t> measured = MeasuredChannel(FChoice, Left, Right);
    if (!FReference) {
        FMeasured.Append(measured, Report);
        return;
    }
    // Both meters hold windows of the same frames, so they report at the same samples, the
    // same number of times.
    FPending.clear();
    // The reference has not seen this block yet, so the reports wait in FPending.
    FMeasured.Append(measured, [this](const TFineResult& Result, std::int64_t EndSample) {
        FPending.emplace_back(Result, EndSample);
    });
    std::size_t next = 0;
    const auto through = [&](const TFineResult& Reference) {
        const auto& [result, endSample] = FPending[next++];
        Report(ChoiceReading(FChoice, result, Reference), endSample);
    };
    FReference->Append(Right, [&](const TFineResult& Reference, std::int64_t) {
        if (next < FPending.size()) {
            through(Reference);
        }
    });
    // A block without its right channel (mono sound) has no reference to give.
    while (next < FPending.size()) {
        through(TFineResult{});
    }
}

// Both meters restart together, or their windows would end at different samples and the pairing by
// order would join readings of different sound.
void TFineChannels::Restart() {
    FMeasured.Restart();
    if (FReference) {
        FReference->Restart();
    }
}

}  // namespace kolebnik
