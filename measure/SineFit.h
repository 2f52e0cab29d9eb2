#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kolebnik::fine {

// A periodic signal: Dc + sum over the harmonics k of a_k cos(k w t) + b_k sin(k w t), with t in
// samples from the middle of the window and w the fundamental's angular frequency.
struct TSineModel {
    double Omega = 0.0;  // radians per sample
    double Dc = 0.0;
    std::vector<int> Harmonics{1};  // harmonic numbers, the fundamental first
    std::vector<double> Cos;        // a_k, one per harmonic
    std::vector<double> Sin;        // b_k

    // Peak amplitude of the harmonic at Index (0: the fundamental).
    double Amplitude(std::size_t Index) const;
    // Mean power of all the harmonics.
    double Power() const;
};

// What a fit over part of the window tells about that part.
struct TSegmentFit {
    double OmegaOffset = 0.0;  // the part's own frequency minus the model's, radians per sample
    double OmegaVariance = 0.0;
    double Level = 0.0;  // root of the summed squared amplitudes of the harmonics
    double LevelVariance = 0.0;
};

// Weighted least squares of a TSineModel on one window of samples. Fit refines the frequency
// by Gauss-Newton steps on all parameters at once; the variances come from the residual as
// for white noise, with the weights taken into account (the "sandwich" form, since the
// weights are not the inverse noise variance). One thread at a time.
class TSineFitter {
  public:
    // Samples and Weights, of the same length, must outlive the fitter.
    TSineFitter(std::span<const double> Samples, std::span<const double> Weights);

    // Refines Model.Omega, found to within a fraction of a bin, and sets Dc, Cos and Sin.
    // False (Model then holds the amplitudes at the starting frequency) when the frequency
    // walks further than MaxOffset from where it started: there is no single tone to fit.
    // Noise, the power of the noise expected under the tone (0: unknown), says when a step is
    // small enough to be the last. A model that comes with its amplitudes (Cos and Sin, one
    // per harmonic: from the spectrum, say) starts from them; otherwise they are fitted first.
    bool Fit(TSineModel& Model, double MaxOffset, double Noise = 0.0);

    // After Fit: the weighted mean square of the residual; the variances of Omega and of the
    // first harmonic's phase at the window's middle, for white noise of power Noise (the
    // residual holds more than noise when components are left out of the model).
    double ResidualPower() const { return FResidualPower; }
    double OmegaVariance(double Noise) const { return FOmegaVariancePerNoise * Noise; }
    double PhaseVariance(double Noise) const { return FPhaseVariancePerNoise * Noise; }

    // After Fit: the model's frequency offset and level on the quarters First .. End - 1 of the
    // window alone (0 .. 4), every sample weighing the same (a gap anywhere in the part counts
    // in full), with the noise taken from that part's residual. The sums come from Fit's last
    // pass, which gathers them quarter by quarter beside its own.
    TSegmentFit FitQuarters(std::size_t First, std::size_t End) const;

    TSineFitter(const TSineFitter&) = delete;
    TSineFitter& operator=(const TSineFitter&) = delete;
    ~TSineFitter();

  private:
    struct TPass;
    double EndScatter(const TPass& Pass, double Noise) const;
    // With Quarters, also the sums of each quarter of the window under equal weights.
    TPass Pass(const TSineModel& Model, bool WithSlope, bool WithSpread,
               std::vector<TPass>* Quarters = nullptr);
    void AddChunk(TPass& Pass, std::span<const double> Weights, bool WithSpread);
    void AddEqualChunk(TPass& Pass) const;
    void AddSquares(TPass& Pass, std::span<const double> Weights) const;
    // Chunk's Gram matrix (also as the spread's) and projection into Sums.
    static void Add(TPass& Sums, const TPass& Chunk, bool WithSpread);
    // The linear parameters at the model's frequency, from nothing.
    bool FitAmplitudes(TSineModel& Model);
    void Columns(const TSineModel& Model, std::size_t Begin, std::size_t Length, bool WithSlope);

    std::span<const double> FSamples;
    std::span<const double> FWeights;
    double FCentre;
    double FScale;                              // samples from the middle to the end of the window
    std::vector<std::vector<double>> FColumns;  // reused from pass to pass
    std::vector<double> FResidual;
    std::vector<double> FPowers;  // cos and sin of each multiple of the phase, in turn
    std::vector<double> FWeighted;
    std::vector<TPass> FQuarters;  // of Fit's last pass
    TSineModel FQuarterModel;      // the model that pass was made at
    double FResidualPower = 0.0;
    double FOmegaVariancePerNoise = 0.0;
    double FPhaseVariancePerNoise = 0.0;
};

}  // namespace kolebnik::fine
