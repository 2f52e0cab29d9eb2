#include "measure/FineEstimator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "measure/FineFft.h"
#include "measure/SineFit.h"

namespace kolebnik {
namespace {

constexpr double kFullScale = 32768.0;
// A sample this close to full scale (0.04 dB: the top code of 8-bit sound) counts as clipped;
// so many of them in a window make it clipped.
constexpr int kClipLevel = 32512;
constexpr std::size_t kClippedSamples = 2;
// Bins below this frequency carry what is left of the DC after its removal.
constexpr double kLowestHz = 5.0;
// A peak stands out of the noise this far above the median bin: white noise alone reaches it
// in a window of a second less often than once in 10^5 windows, while a tone at 3 dB SNR stands
// some 45 dB above it.
constexpr double kStandsOutDb = 15.0;
// A weaker peak at a half, third, ... of the strongest one's frequency is the fundamental when
// it stands out and is no further below the strongest than this.
constexpr double kSubharmonicDb = 30.0;
constexpr int kDeepestSubharmonic = 5;
// Harmonics are fitted when they stand out and are no further below the fundamental than
// this; weaker ones move neither the frequency nor the residual noticeably.
constexpr double kHarmonicDb = 60.0;
constexpr std::size_t kFittedHarmonics = 6;  // the fundamental included
constexpr int kHighestHarmonic = 20;
constexpr std::size_t kPeakReach = 2;  // bins around an expected position searched for its peak
constexpr double kToneReach = 3.5;     // bins each side of a tone covered by its own main lobe
constexpr double kSecondToneDb = 6.0;
// A second tone is told of when it is no further below the fundamental than this; weaker
// ones are mostly the converter's own spurs.
constexpr double kReportedToneDb = 40.0;
// The fit may walk this many bins from the spectrum's peak before the window counts as
// holding no single tone.
constexpr double kFitReachBins = 1.5;
// The two halves of a steady window agree within this many standard deviations, and their
// levels within this share.
constexpr double kSignificance = 5.0;
constexpr double kLevelChange = 0.05;
// A frequency change below this share is none (the arithmetic's own scatter).
constexpr double kSteadyFrequency = 1e-9;
constexpr double kCoverage95 = 1.959964;

double FromDb(double Db) {
    return std::pow(10.0, Db / 10.0);
}

std::size_t CountClipped(std::span<const std::int16_t> Window) {
    return static_cast<std::size_t>(std::count_if(Window.begin(), Window.end(), [](std::int16_t s) {
        return s >= kClipLevel || s <= -kClipLevel;
    }));
}

}  // namespace

double TFineSpectrum::Db(std::size_t Bin) const {
    return 10.0 * std::log10(Power[Bin]);
}

std::string_view FineStatusName(TFineStatus Status) {
    switch (Status) {
        case TFineStatus::Ok:
            return "ok";
        case TFineStatus::NoSignal:
            return "no-signal";
        case TFineStatus::SeveralTones:
            return "several-tones";
        case TFineStatus::Unsteady:
            return "unsteady";
        case TFineStatus::Clipped:
            return "clipped";
    }
    return "unknown";
}

std::string_view FineStatusWords(TFineStatus Status) {
    switch (Status) {
        case TFineStatus::NoSignal:
            return "no signal";
        case TFineStatus::SeveralTones:
            return "several tones";
        default:
            return FineStatusName(Status);
    }
}

// The buffers of one estimate and the steps that read the spectrum.
struct TFineEstimator::TWork {
    explicit TWork(std::size_t WindowSamples)
        : Spectrum(WindowSamples), Samples(WindowSamples), Fitter(Samples, Spectrum.Weights()) {}

    fine::TFftAnalyser Spectrum;
    std::vector<double> Samples;  // the window less its mean
    fine::TSineFitter Fitter;
    double Median = 0.0;    // the median bin's power
    std::size_t First = 1;  // the bins searched for tones
    std::size_t Last = 1;
    double StandsOut = 0.0;  // the power a peak needs to stand out of the noise

    double PowerAt(std::size_t Bin) const { return Spectrum.Power()[Bin]; }

    // Removes the mean; false when nothing but the mean is left (digital silence).
    bool RemoveDc(std::span<const std::int16_t> Window) {
        const double mean =
            std::accumulate(Window.begin(), Window.end(), 0.0) / static_cast<double>(Window.size());
        bool varies = false;
        for (std::size_t n = 0; n < Window.size(); ++n) {
            Samples[n] = Window[n] - mean;
            varies = varies || Window[n] != Window[0];
        }
        return varies;
    }

    void SetSearchRange(double BinHz) {
        const std::size_t bins = Spectrum.Power().size();
        First = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(kLowestHz / BinHz)));
        Last = bins - 2;
        First = std::min(First, Last);
        Median = Spectrum.MedianPower(First, Last);
        StandsOut = Median * FromDb(kStandsOutDb);
    }

    // The fundamental's position in bins: the strongest peak, or a subharmonic of it that
    // stands out (a hum whose third harmonic is louder than its 50 Hz is still a 50 Hz hum).
    double FundamentalBin(std::size_t Strongest) const {
        const double peak = Spectrum.InterpolatedPeak(Strongest);
        const double enough = std::max(StandsOut, PowerAt(Strongest) * FromDb(-kSubharmonicDb));
        for (int m = kDeepestSubharmonic; m >= 2; --m) {
            const double centre = peak / m;
            if (centre < static_cast<double>(First) + kPeakReach) {
                continue;
            }
            if (PowerAt(Spectrum.StrongestNear(centre, kPeakReach, First, Last)) > enough) {
                return centre;
            }
        }
        return peak;
    }

    // The harmonics worth fitting: the fundamental and the strongest others that stand out.
    std::vector<int> HarmonicsOf(double Fundamental) const {
        const double fundamentalPower =
            PowerAt(Spectrum.StrongestNear(Fundamental, kPeakReach, First, Last));
        const double enough = std::max(StandsOut, fundamentalPower * FromDb(-kHarmonicDb));
        std::vector<std::pair<double, int>> found;
        for (int k = 2;
             k <= kHighestHarmonic && k * Fundamental + kToneReach < static_cast<double>(Last);
             ++k) {
            const double power =
                PowerAt(Spectrum.StrongestNear(k * Fundamental, kPeakReach, First, Last));
            if (power > enough) {
                found.emplace_back(power, k);
            }
        }
        std::sort(found.begin(), found.end(), std::greater<>());
        found.resize(std::min(found.size(), kFittedHarmonics - 1));
        std::vector<int> harmonics{1};
        for (const auto& [power, k] : found) {
            harmonics.push_back(k);
        }
        std::sort(harmonics.begin(), harmonics.end());
        return harmonics;
    }

    // The strongest bin that no harmonic's main lobe covers; 0 (never searched) when nothing
    // stands out.
    std::size_t SecondTone(double Fundamental) const {
        std::size_t best = 0;
        for (std::size_t b = First; b <= Last; ++b) {
            const double k = std::round(static_cast<double>(b) / Fundamental);
            if (k >= 1.0 && std::abs(static_cast<double>(b) - k * Fundamental) <= kToneReach) {
                continue;
            }
            if (PowerAt(b) > StandsOut && (best == 0 || PowerAt(b) > PowerAt(best))) {
                best = b;
            }
        }
        return best;
    }

    std::shared_ptr<const TFineSpectrum> SpectrumCopy(double BinHz) const {
        auto copy = std::make_shared<TFineSpectrum>();
        copy->BinHz = BinHz;
        // A full-scale sine's peak: amplitude x the Hann window's coherent gain (N/2) / 2.
        const double fullScale = kFullScale * static_cast<double>(Samples.size()) / 4.0;
        const double reference = fullScale * fullScale;
        copy->Power.reserve(Spectrum.Power().size());
        for (double power : Spectrum.Power()) {
            copy->Power.push_back(static_cast<float>(power / reference));
        }
        return copy;
    }

    // The SNR that the spectrum shows when no tone could be fitted: the strongest peak's
    // power over the noise of the median bin spread over the band.
    double SpectralSnrDb(std::size_t Strongest) const {
        const double n = static_cast<double>(Samples.size());
        const double tone = 8.0 * PowerAt(Strongest) / (n * n);
        const double noise = Median / std::numbers::ln2 / (3.0 * n / 8.0);
        return 10.0 * std::log10(tone / noise);
    }
};

namespace {

bool Differ(double A, double B, double VarianceSum, double Floor) {
    return std::abs(A - B) > std::max(kSignificance * std::sqrt(VarianceSum), Floor);
}

// Two halves of the window, and its middle half (a gap across the middle takes as much from
// each half), fitted on their own: a steady tone keeps one level and one frequency in all of
// them.
bool Steady(fine::TSineFitter& Fitter, const fine::TSineModel& Model, std::size_t Length) {
    const fine::TSegmentFit parts[] = {Fitter.FitSegment(Model, 0, Length / 2),
                                       Fitter.FitSegment(Model, Length / 2, Length),
                                       Fitter.FitSegment(Model, Length / 4, 3 * Length / 4)};
    if (Differ(parts[0].OmegaOffset, parts[1].OmegaOffset,
               parts[0].OmegaVariance + parts[1].OmegaVariance, kSteadyFrequency * Model.Omega)) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        for (std::size_t j = i + 1; j < std::size(parts); ++j) {
            const double louder = std::max(parts[i].Level, parts[j].Level);
            if (Differ(parts[i].Level, parts[j].Level,
                       parts[i].LevelVariance + parts[j].LevelVariance, kLevelChange * louder)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

TFineEstimator::TFineEstimator(std::int32_t SampleRate, std::size_t WindowSamples)
    : FSampleRate(SampleRate), FWork(std::make_unique<TWork>(WindowSamples)) {}

TFineEstimator::~TFineEstimator() = default;

std::size_t TFineEstimator::WindowSamples() const {
    return FWork->Samples.size();
}

TFineResult TFineEstimator::Estimate(std::span<const std::int16_t> Window) {
    TWork& work = *FWork;
    const std::size_t length = work.Samples.size();
    const double binHz = static_cast<double>(FSampleRate) / static_cast<double>(length);
    const bool clipped = CountClipped(Window) >= kClippedSamples;
    TFineResult result;
    result.Status = clipped ? TFineStatus::Clipped : TFineStatus::NoSignal;
    result.SnrDb = -std::numeric_limits<double>::infinity();
    const bool varies = work.RemoveDc(Window.first(length));
    work.Spectrum.Transform(work.Samples);
    result.Spectrum = work.SpectrumCopy(binHz);
    if (!varies) {
        return result;
    }
    work.SetSearchRange(binHz);
    const std::size_t strongest = work.Spectrum.Strongest(work.First, work.Last);
    if (!(work.PowerAt(strongest) > work.StandsOut)) {
        result.SnrDb = work.SpectralSnrDb(strongest);
        return result;
    }

    const double fundamental = work.FundamentalBin(strongest);
    const double radiansPerBin = 2.0 * std::numbers::pi / static_cast<double>(length);
    fine::TSineModel model;
    model.Omega = fundamental * radiansPerBin;
    model.Harmonics = work.HarmonicsOf(fundamental);
    fine::TSineFitter& fitter = work.Fitter;
    const bool settled = fitter.Fit(model, kFitReachBins * radiansPerBin);

    const double hzPerRadian = FSampleRate / (2.0 * std::numbers::pi);
    result.FrequencyHz = model.Omega * hzPerRadian;
    result.UncertaintyHz = kCoverage95 * std::sqrt(fitter.OmegaVariance()) * hzPerRadian;
    result.SnrDb = 10.0 * std::log10(model.Power() / fitter.ResidualPower());
    result.LevelDbfs = 20.0 * std::log10(model.Amplitude(0) / kFullScale);
    result.Harmonics = static_cast<int>(model.Harmonics.size());
    const double fittedBin = model.Omega / radiansPerBin;
    const double fundamentalPower =
        work.PowerAt(work.Spectrum.StrongestNear(fittedBin, kPeakReach, work.First, work.Last));
    std::size_t second = work.SecondTone(fittedBin);
    if (second != 0 && work.PowerAt(second) < fundamentalPower * FromDb(-kReportedToneDb)) {
        second = 0;
    }
    if (second != 0) {
        result.SecondToneHz = work.Spectrum.InterpolatedPeak(second) * binHz;
    }
    if (clipped) {
        return result;
    }
    if (!settled || !Steady(fitter, model, length)) {
        result.Status = TFineStatus::Unsteady;
    } else if (second != 0 && work.PowerAt(second) >= fundamentalPower * FromDb(-kSecondToneDb)) {
        result.Status = TFineStatus::SeveralTones;
    } else {
        result.Status = TFineStatus::Ok;
    }
    return result;
}

}  // namespace kolebnik
