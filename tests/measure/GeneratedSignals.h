#pragma once
// Test signals for the fine estimator and its benchmark: tones, steps, noise and clipping,
// synthesised in double precision and then quantised as a sound card delivers them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace kolebnik::testing {

// One tone: amplitude as a share of full scale, phase in radians at the first sample.
struct TTone {
    double Hz = 1000.0;
    double Amplitude = 0.5;
    double Phase = 0.0;
};

struct TSignal {
    std::int32_t Rate = 48000;
    double Seconds = 1.0;
    std::vector<TTone> Tones;
    double NoiseRms = 0.0;  // white Gaussian noise, share of full scale
    double Dc = 0.0;        // share of full scale
    int Bits = 16;          // 16, or 8 (widened to the 16-bit scale as the recorder does)
    std::uint64_t Seed = 1;
    // Changes the ideal signal (share of full scale) at time t in seconds, e.g. a step.
    std::function<double(double t, double Value)> Shape;
};

inline double ToneValue(const TTone& Tone, double t) {
    return Tone.Amplitude * std::sin(2.0 * std::numbers::pi * Tone.Hz * t + Tone.Phase);
}

// The noise's standard deviation that gives a sine of Amplitude the SNR SnrDb
// (A^2 / 2 over the noise power).
inline double NoiseForSnr(double Amplitude, double SnrDb) {
    return Amplitude / std::sqrt(2.0 * std::pow(10.0, SnrDb / 10.0));
}

inline std::vector<std::int16_t> Generate(const TSignal& Signal) {
    const auto count = static_cast<std::size_t>(std::llround(Signal.Seconds * Signal.Rate));
    std::mt19937_64 random(Signal.Seed);
    std::normal_distribution<double> noise(0.0, Signal.NoiseRms);
    std::vector<std::int16_t> samples(count);
    const double step = Signal.Bits == 8 ? 256.0 : 1.0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / Signal.Rate;
        double value = Signal.Dc;
        for (const TTone& tone : Signal.Tones) {
            value += ToneValue(tone, t);
        }
        if (Signal.Shape) {
            value = Signal.Shape(t, value);
        }
        if (Signal.NoiseRms > 0.0) {
            value += noise(random);
        }
        const double code = std::round(value * 32768.0 / step) * step;
        samples[n] = static_cast<std::int16_t>(std::clamp(code, -32768.0, 32768.0 - step));
    }
    return samples;
}

// A sine whose frequency steps from Before to After at time At, with no jump in phase.
inline std::function<double(double, double)> FrequencyStep(double Before, double After, double At,
                                                           double Amplitude) {
    return [=](double t, double) {
        const double cycles = t < At ? Before * t : Before * At + After * (t - At);
        return Amplitude * std::sin(2.0 * std::numbers::pi * cycles);
    };
}

// The standard deviation of a frequency estimate from Samples samples of a sine at SnrDb
// (the Cramer-Rao bound), in Hz.
inline double CramerRaoHz(double SnrDb, std::size_t Samples, std::int32_t Rate) {
    const double snr = std::pow(10.0, SnrDb / 10.0);
    const double n = static_cast<double>(Samples);
    return Rate / (2.0 * std::numbers::pi) * std::sqrt(12.0 / (snr * n * (n * n - 1.0)));
}

}  // namespace kolebnik::testing
