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

enum class TNoiseColour { White, Pink, Brown };

struct TSignal {
    std::int32_t Rate = 48000;
    double Seconds = 1.0;
    std::vector<TTone> Tones;
    double NoiseRms = 0.0;  // Gaussian noise, share of full scale
    TNoiseColour Colour = TNoiseColour::White;
    // Triangular noise of this many steps (peak) added before rounding, as a converter's
    // dither does.
    double Dither = 0.0;
    double Dc = 0.0;  // share of full scale
    int Bits = 16;    // 16, or 8 (widened to the 16-bit scale as the recorder does)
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

// Noise of the signal's colour and level: pink falls by 3 dB an octave (three first-order
// filters spread over the band), brown by 6 dB (a leaky integrator).
inline std::vector<double> NoiseOf(const TSignal& Signal, std::size_t Count) {
    std::vector<double> noise(Count, 0.0);
    if (Signal.NoiseRms <= 0.0) {
        return noise;
    }
    std::mt19937_64 random(Signal.Seed);
    std::normal_distribution<double> white(0.0, 1.0);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, brown = 0.0, squares = 0.0;
    for (double& value : noise) {
        const double w = white(random);
        switch (Signal.Colour) {
            case TNoiseColour::White:
                value = w;
                break;
            case TNoiseColour::Pink:
                b0 = 0.99765 * b0 + w * 0.0990460;
                b1 = 0.96300 * b1 + w * 0.2965164;
                b2 = 0.57000 * b2 + w * 1.0526913;
                value = b0 + b1 + b2 + w * 0.1848;
                break;
            case TNoiseColour::Brown:
                brown = 0.9995 * brown + w;
                value = brown;
                break;
        }
        squares += value * value;
    }
    // White noise keeps its own scatter of power from window to window; coloured noise is
    // brought to the level asked for, since its filters' gain depends on the colour.
    const double scale = Signal.Colour == TNoiseColour::White
                             ? Signal.NoiseRms
                             : Signal.NoiseRms / std::sqrt(squares / static_cast<double>(Count));
    for (double& value : noise) {
        value *= scale;
    }
    return noise;
}

inline std::vector<std::int16_t> Generate(const TSignal& Signal) {
    const auto count = static_cast<std::size_t>(std::llround(Signal.Seconds * Signal.Rate));
    const std::vector<double> noise = NoiseOf(Signal, count);
    std::mt19937_64 ditherRandom(Signal.Seed + 1);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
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
        value += noise[n];
        double code = value * 32768.0 / step;
        if (Signal.Dither > 0.0) {
            code += Signal.Dither * (uniform(ditherRandom) + uniform(ditherRandom));
        }
        code = std::round(code) * step;
        samples[n] = static_cast<std::int16_t>(std::clamp(code, -32768.0, 32768.0 - step));
    }
    return samples;
}

// The harmonics up to the Nyquist frequency of a band-limited sawtooth (every harmonic at
// 1 / k) or square wave (odd ones at 1 / k) whose fundamental has Amplitude.
inline std::vector<TTone> SawtoothTones(double Hz, double Amplitude, std::int32_t Rate) {
    std::vector<TTone> tones;
    for (int k = 1; k * Hz < Rate / 2.0; ++k) {
        tones.push_back({k * Hz, Amplitude / k, k % 2 == 0 ? std::numbers::pi : 0.0});
    }
    return tones;
}

inline std::vector<TTone> SquareTones(double Hz, double Amplitude, std::int32_t Rate) {
    std::vector<TTone> tones;
    for (int k = 1; k * Hz < Rate / 2.0; k += 2) {
        tones.push_back({k * Hz, Amplitude / k});
    }
    return tones;
}

// Mains hum: a fundamental of Amplitude with its third and fifth harmonic at Overtones of it.
inline std::vector<TTone> HumTones(double MainsHz, double Amplitude, double Overtones = 0.3) {
    return {{MainsHz, Amplitude, 0.4},
            {3 * MainsHz, Overtones * Amplitude, 1.1},
            {5 * MainsHz, Overtones * Amplitude, 2.3}};
}

// The power of a list of tones, share of full scale squared.
inline double PowerOf(const std::vector<TTone>& Tones) {
    double power = 0.0;
    for (const TTone& tone : Tones) {
        power += tone.Amplitude * tone.Amplitude / 2.0;
    }
    return power;
}

// A sine whose frequency moves from Hz by RatePerSecond (Hz per second) from the first sample.
inline std::function<double(double, double)> FrequencyDrift(double Hz, double RatePerSecond,
                                                            double Amplitude) {
    return [=](double t, double) {
        return Amplitude * std::sin(2.0 * std::numbers::pi * (Hz * t + RatePerSecond * t * t / 2));
    };
}

// A sine whose frequency steps from Before to After at time At, with no jump in phase.
inline std::function<double(double, double)> FrequencyStep(double Before, double After, double At,
                                                           double Amplitude) {
    return [=](double t, double) {
        const double cycles = t < At ? Before * t : Before * At + After * (t - At);
        return Amplitude * std::sin(2.0 * std::numbers::pi * cycles);
    };
}

// A tone of Hz as a card hears it whose clock runs fast by 50 ppm at first and by 50 + Wander
// ppm at the end of Seconds: it takes more samples than it claims, so every tone reads low by
// what the clock is off at that moment. Amplitude 0.3, in noise of SnrDb.
inline TSignal OnAFastCard(double Hz, double Seconds, double Wander, double SnrDb,
                           std::uint64_t Seed) {
    TSignal signal;
    signal.Seconds = Seconds;
    signal.NoiseRms = NoiseForSnr(0.3, SnrDb);
    signal.Seed = Seed;
    signal.Shape = [=](double t, double) {
        const double lost = (50.0 * t + Wander * t * t / (2.0 * Seconds)) * 1e-6;
        return 0.3 * std::sin(2.0 * std::numbers::pi * Hz * (t - lost));
    };
    return signal;
}

// The standard deviation of a frequency estimate from Samples samples of a sine at SnrDb
// (the Cramer-Rao bound), in Hz.
inline double CramerRaoHz(double SnrDb, std::size_t Samples, std::int32_t Rate) {
    const double snr = std::pow(10.0, SnrDb / 10.0);
    const double n = static_cast<double>(Samples);
    return Rate / (2.0 * std::numbers::pi) * std::sqrt(12.0 / (snr * n * (n * n - 1.0)));
}

}  // namespace kolebnik::testing
