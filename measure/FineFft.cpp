#include "measure/FineFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace kolebnik::fine {
namespace {

// FFTW's planner keeps global state: plans are made and destroyed one at a time, whatever
// thread asks. Running a plan needs no lock.
std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

fftw_plan Plan(void* Plan) {
    return static_cast<fftw_plan>(Plan);
}

}  // namespace

std::vector<double> HannWeights(std::size_t Length) {
    std::vector<double> weights(Length);
    for (std::size_t n = 0; n < Length; ++n) {
        // Dividing by Length, not Length - 1, makes the window periodic: with 16 samples the
        // weight is 0 at n = 0, 1 at n = 8 and about 0.04 at n = 15.
        const double phase =
            2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(Length);
        weights[n] = 0.5 - 0.5 * std::cos(phase);
    }
    return weights;
}

TFftAnalyser::TFftAnalyser(std::size_t WindowSamples)
    : FLength(WindowSamples), FWeights(HannWeights(WindowSamples)), FPower(WindowSamples / 2 + 1) {
    if (WindowSamples < 16) {
        throw std::invalid_argument("a spectrum needs a window of at least 16 samples");
    }
    const std::lock_guard lock(PlannerMutex());
    FInput = fftw_alloc_real(FLength);
    FOutput = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(FLength / 2 + 1));
    // The destructor does not run when the constructor throws, so whichever buffer was obtained is
    // freed here; fftw_free accepts null.
    if (FInput == nullptr || FOutput == nullptr) {
        fftw_free(FInput);
        fftw_free(FOutput);
        throw std::bad_alloc();
    }
    FPlan = fftw_plan_dft_r2c_1d(static_cast<int>(FLength), FInput,
                                 reinterpret_cast<fftw_complex*>(FOutput), FFTW_ESTIMATE);
}

TFftAnalyser::~TFftAnalyser() {
    const std::lock_guard lock(PlannerMutex());
    fftw_destroy_plan(Plan(FPlan));
    fftw_free(FInput);
    fftw_free(FOutput);
}

void TFftAnalyser::Transform(std::span<const double> Samples) {
    for (std::size_t n = 0; n < FLength; ++n) {
        FInput[n] = Samples[n] * FWeights[n];
    }
    fftw_execute(Plan(FPlan));
    for (std::size_t k = 0; k < FPower.size(); ++k) {
        FPower[k] = std::norm(FOutput[k]);
    }
}

std::size_t TFftAnalyser::Strongest(std::size_t First, std::size_t Last) const {
    const auto begin = FPower.begin() + static_cast<long>(First);
    return First +
           static_cast<std::size_t>(
               std::max_element(begin, FPower.begin() + static_cast<long>(Last) + 1) - begin);
}

// A tone C cos(w (n - c)) + S sin(w (n - c)), c the window's middle, has the complex amplitude
// P = C - jS there, and its Hann-weighted transform at the nearest bin b, the tone d bins off,
// is X[b] = P N/4 H(d) exp(-j pi b (N - 1) / N), H(d) = sinc(d) / (1 - d^2).
std::pair<double, double> TFftAnalyser::ToneAmplitudes(double Position) const {
    const double nearest = std::round(Position);
    const auto bin = static_cast<std::size_t>(std::max(nearest, 0.0));
    if (bin >= FPower.size()) {
        return {0.0, 0.0};
    }
    const double offset = Position - nearest;
    const double n = static_cast<double>(FLength);
    const double x = std::numbers::pi * offset;
    const double height = (offset == 0.0 ? 1.0 : std::sin(x) / x) / (1.0 - offset * offset);
    const std::complex<double> turn =
        std::polar(1.0, std::numbers::pi * static_cast<double>(bin) * (n - 1.0) / n);
    const std::complex<double> amplitude = 4.0 * FOutput[bin] * turn / (n * height);
    return {amplitude.real(), -amplitude.imag()};
}

double InterpolatedPeak(std::span<const double> Power, std::size_t Bin) {
    if (Bin == 0 || Bin + 1 >= Power.size()) {
        return static_cast<double>(Bin);
    }
    const double left = std::sqrt(Power[Bin - 1]);
    const double centre = std::sqrt(Power[Bin]);
    const double right = std::sqrt(Power[Bin + 1]);
    const double sum = left + 2.0 * centre + right;
    if (!(sum > 0.0)) {
        return static_cast<double>(Bin);
    }
    return static_cast<double>(Bin) + std::clamp(2.0 * (right - left) / sum, -0.5, 0.5);
}

}  // namespace kolebnik::fine
