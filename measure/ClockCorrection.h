#pragma once
// The sound card's sample-clock error and its removal from readings. A card whose clock runs
// fast by p ppm takes more samples per second than it claims, so every frequency measured
// from its samples reads low by that factor: a reading is corrected by multiplying it by
// (1 + p * 1e-6), and p is found by measuring a reference tone of known frequency.

#include <optional>
#include <string>

namespace kolebnik::measure {

struct TClockCorrection {
    double Ppm = 0.0;             // positive: the card's clock runs fast
    double UncertaintyPpm = 0.0;  // 95 %
};

// Corrections beyond this are taken for a wrong reference, not a clock: sound cards' crystals
// are good to a few hundred ppm at worst.
inline constexpr double MaximumClockErrorPpm = 1000.0;

// The correction that turns MeasuredHz (with its 95 % uncertainty) into ReferenceHz. Empty,
// with Error set, when either frequency is not positive and finite or the correction is
// beyond MaximumClockErrorPpm (the reference is not the tone that was measured).
std::optional<TClockCorrection> ClockCorrectionFrom(double ReferenceHz, double MeasuredHz,
                                                    double MeasuredUncertaintyHz,
                                                    std::string& Error);

struct TCorrectedReading {
    double FrequencyHz = 0.0;
    double UncertaintyHz = 0.0;  // 95 %, the correction's own uncertainty included
};

TCorrectedReading CorrectReading(double FrequencyHz, double UncertaintyHz,
                                 const TClockCorrection& Correction);

}  // namespace kolebnik::measure
