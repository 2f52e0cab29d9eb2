#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace kolebnik::fine {

// The periodic Hann window of Length samples: its transform leaks little beyond a main lobe
// of two bins each side, and its weights fall smoothly to 0 at both ends.
std::vector<double> HannWeights(std::size_t Length);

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
    // The median power of bins First .. Last: the noise floor, which a few tones and their
    // harmonics cannot move.
    double MedianPower(std::size_t First, std::size_t Last) const;
    // The strongest bin of First .. Last.
    std::size_t Strongest(std::size_t First, std::size_t Last) const;
    // The strongest bin within Reach bins of Centre, kept inside First .. Last.
    std::size_t StrongestNear(double Centre, std::size_t Reach, std::size_t First,
                              std::size_t Last) const;
    // The peak's position in bins, between Bin - 0.5 and Bin + 0.5, from the three magnitudes
    // around it: for a Hann-weighted tone 2 (right - left) / (left + 2 centre + right) is its
    // offset from Bin, exact but for the leakage of other tones.
    double InterpolatedPeak(std::size_t Bin) const;

  private:
    std::size_t FLength;
    std::vector<double> FWeights;
    std::vector<double> FPower;
    double* FInput = nullptr;  // FFTW's aligned buffers
    std::complex<double>* FOutput = nullptr;
    void* FPlan = nullptr;
};

}  // namespace kolebnik::fine
