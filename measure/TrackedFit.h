#pragma once
// The harmonic fit of a window of a stream, from sums kept quarter by quarter. While one tone
// holds, each window shares three of its four quarters with the window a quarter before it, so
// the samples are demodulated once, at a fixed frequency near the tone's, as each quarter
// arrives; a window's fit then takes a Gauss-Newton step from that frequency out of its
// quarters' sums alone. The step is exact for the model linearised there: it leaves an error of
// about a quarter of the cube of its own size (in radians at the window's end), far below the
// noise while the frequency stays near the one demodulated at.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "measure/SineFit.h"

namespace kolebnik::fine {

// What one quarter of a window says, demodulated at the tracked frequency, in its own time (from
// its middle sample): per harmonic the sums of x e^{i k w u} and of u x e^{i k w u}, with the
// sum and the squares of the samples. Weighted: flat, and as the first or the last quarter of a
// window, whose ends the fit's weights taper.
struct TQuarterSums {
    struct TWeighted {
        double Sum = 0.0;
        double Squares = 0.0;
        std::vector<std::complex<double>> Plain;  // per harmonic
        std::vector<std::complex<double>> Timed;
    };
    TWeighted Flat;
    TWeighted AsFirst;
    TWeighted AsLast;
    // The codes of its samples: every bit any sample set, the lowest and the highest.
    unsigned Bits = 0;
    int Lowest = 0;
    int Highest = 0;
};

// The fit of one window from its quarters' sums.
struct TTrackedFit {
    TSineModel Model;         // the frequency after the step, the amplitudes at the window's middle
    double Step = 0.0;        // the step, in radians of the fundamental's phase at the window's end
    double EndScatter = 0.0;  // the noise's standard deviation of that phase, per unit noise
    double ResidualPower = 0.0;
    double OmegaVariancePerNoise = 0.0;
    double PhaseVariancePerNoise = 0.0;
    TSegmentFit Parts[3];  // the first half, the second half, the middle half (as FitQuarters)
    bool Solved = false;
};

// Keeps the frequency demodulated at, the harmonics, and the sums of the basis that do not
// depend on the samples (the Gram matrices of the window and of its quarters). One thread.
class TTrackedFitter {
  public:
    // Weights: the fit's weights over the window, of a length divisible by four, 1 over its
    // middle half.
    explicit TTrackedFitter(std::span<const double> Weights);

    std::size_t QuarterSamples() const { return FQuarter; }
    double Omega() const { return FOmega; }
    const std::vector<int>& Harmonics() const { return FHarmonics; }

    // Demodulates at Omega from now on; the quarters demodulated before no longer fit.
    void Centre(double Omega, const std::vector<int>& Harmonics);
    TQuarterSums Demodulate(std::span<const std::int16_t> Quarter) const;
    // The window of four quarters, oldest first, demodulated since the last Centre.
    using TQuarterWindow = std::array<const TQuarterSums*, 4>;
    TTrackedFit Fit(const TQuarterWindow& Quarters) const;

  private:
    std::size_t BasisSize() const { return 1 + 4 * FHarmonics.size(); }
    void BasisGrams();
    std::vector<double> Projection(const TQuarterSums::TWeighted& Sums, std::size_t Quarter) const;

    // A harmonic's phasors over one chunk of samples, and the same times the sample's place.
    struct TPhasorTable {
        std::vector<double> Cos;
        std::vector<double> Sin;
        std::vector<double> TimedCos;
        std::vector<double> TimedSin;
    };

    std::span<const double> FWeights;
    std::size_t FQuarter;
    double FScale;  // samples from the window's middle to its end
    double FOmega = 0.0;
    std::vector<int> FHarmonics;
    std::vector<TPhasorTable> FTables;  // per harmonic
    double FWeightSum = 0.0;
    std::vector<std::vector<double>> FGrams;  // under the weights, their squares, each quarter flat
};

}  // namespace kolebnik::fine
