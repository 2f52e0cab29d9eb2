#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace kolebnik::fine {

// The periodic Hann window of Length samples: its transform leaks little beyond a main lobe
// of two bins each side, and its weights fall smoothly to 0 at both ends.
std::vector<double> HannWeights(std::size_t Length);

// A peak's position in bins, between Bin - 0.5 and Bin + 0.5, from the three magnitudes of a
// Hann-weighted power spectrum around it: 2 (right - left) / (left + 2 centre + right) is a
// tone's offset from Bin, exact but for the leakage of other tones.
double InterpolatedPeak(std::span<const double> Power, std::size_t Bin);

// The power spectrum of one Hann-weighted window of samples, with the searches the fine
// estimator makes in it. The transform is FFTW's; one analyser keeps its plan and buffers
// for windows of one length. One thread at a time per analyser; analysers on different
// threads may run at once.
class TFftAnalyser {
  public:
    explicit TFftAnalyser(std::size_t WindowSamples);
    ~TFftAnalyser();
    TFftAnalyser(const TFftAnalyser&) = delete;
    TFftAnalyser& operator=(const TFftAnalyser&) = delete;

    std::size_t WindowSamples() const { return FLength; }
    // The Hann weights the transform applies, one per sample of the window.
    std::span<const double> Weights() const { return FWeights; }

    // Transforms Samples (WindowSamples of them, DC already removed).
    void Transform(std::span<const double> Samples);

    // |X[k]|^2 for k = 0 .. WindowSamples / 2, after Transform.
    std::span<const double> Power() const { return FPower; }
    // X[k] itself.
    std::complex<double> Coefficient(std::size_t Bin) const { return FOutput[Bin]; }
    // The cos and sin amplitudes, at the window's middle, of a tone at Position (in bins, at
    // most half a bin from its nearest), from the coefficient of the nearest bin: exact for a
    // lone tone, near enough for a first step of a fit beside others.
    std::pair<double, double> ToneAmplitudes(double Position) const;
    // The strongest bin of First .. Last.
    std::size_t Strongest(std::size_t First, std::size_t Last) const;

  private:
    std::size_t FLength;
    std::vector<double> FWeights;
    std::vector<double> FPower;
    double* FInput = nullptr;  // FFTW's aligned buffers
    std::complex<double>* FOutput = nullptr;
    void* FPlan = nullptr;
};

}  // namespace kolebnik::fine
