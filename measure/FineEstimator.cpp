#include "measure/FineEstimator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "measure/FineComponents.h"
#include "measure/FineFft.h"
#include "measure/SineFit.h"
#include "measure/TrackedFit.h"

namespace kolebnik {
namespace {

constexpr double kFullScale = 32768.0;
// A run at the rails this many times as long as a sine's own peak is clipping.
constexpr double kHeldAtRails = 2.0;
// Bins below this frequency carry what is left of the DC after its removal.
constexpr double kLowestHz = 5.0;
// A component weaker than a sine of this many steps of the samples' resolution may be the
// rounding of a stronger one: the rounding error is at most half a step, so no sine in it is
// stronger than 0.71 steps.
constexpr double kQuantumSteps = 0.75;
// The harmonics fitted with the fundamental (the strongest of the series), and the highest.
constexpr std::size_t kFittedHarmonics = 6;
constexpr int kHighestHarmonic = 40;
constexpr double kSecondToneDb = 6.0;
// A second tone is told of when it is no further below the reading's strongest component than
// this; weaker ones are mostly the converter's own spurs.
constexpr double kReportedToneDb = 40.0;
// The fit may walk this many bins from the spectrum's peak before the window counts as
// holding no single tone.
constexpr double kFitReachBins = 1.5;
// The two halves of a steady window agree within this many standard deviations, and their
// levels within this share.
constexpr double kSignificance = 5.0;
constexpr double kLevelChange = 0.05;
// The share of the window over which the fit's weights rise and fall (half of it at each end).
constexpr double kFitTaper = 0.25;
// The halves' frequencies differ by a drift, not by the noise, beyond this many standard
// deviations.
constexpr double kDriftShows = 3.0;
// Halves whose frequencies differ by less than this share are steady: a card's clock
// warming up drifts by up to 0.01 ppm a second, which the uncertainty and the phase track
// take in.
constexpr double kSteadyFrequency = 1e-8;
constexpr double kCoverage95 = 1.959964;

double FromDb(double Db) {
    return std::pow(10.0, Db / 10.0);
}

struct TCodes {
    int Step = 1;  // between the window's codes: 1 for 16-bit sound, 256 for 8-bit sound widened
    bool ReachesRails = false;  // a sample at the top or the bottom code
};

TCodes CodesOf(std::span<const std::int16_t> Window) {
    unsigned bits = 0;
    int highest = std::numeric_limits<std::int16_t>::min();
    int lowest = std::numeric_limits<std::int16_t>::max();
    for (std::int16_t sample : Window) {
        bits |= static_cast<std::uint16_t>(sample);
        highest = std::max<int>(highest, sample);
        lowest = std::min<int>(lowest, sample);
    }
    TCodes codes;
    codes.Step = bits == 0 ? 1 : static_cast<int>(bits & (~bits + 1u));
    codes.ReachesRails = highest >= static_cast<int>(kFullScale) - codes.Step ||
                         lowest <= -static_cast<int>(kFullScale);
    return codes;
}

// Clipping holds the samples at the top or bottom code for a run of them; a sine that only
// reaches full scale stays within a step of its peak for 2 sqrt(2 step / full scale) / omega
// samples (a dozen at 10 Hz, less than one at 1 kHz). Runs twice that long, twice in the
// window, are clipping; Omega 0 (no tone found) counts runs of three.
bool HeldAtRails(std::span<const std::int16_t> Window, const TCodes& Codes, double Omega) {
    if (!Codes.ReachesRails) {
        return false;
    }
    const int top = static_cast<int>(kFullScale) - Codes.Step;
    const double natural =
        Omega > 0.0 ? 2.0 * std::sqrt(2.0 * Codes.Step / kFullScale) / Omega : 0.0;
    const double longest = 2.0 + kHeldAtRails * natural;
    int runs = 0;
    double run = 0.0;
    for (std::int16_t s : Window) {
        const bool atRail = s >= top || s <= -static_cast<int>(kFullScale);
        run = atRail ? run + 1.0 : 0.0;
        if (run == std::floor(longest) + 1.0) {
            ++runs;
        }
    }
    return runs >= 2;
}

// The fit's weights: flat, with cosine tapers over the first and last eighth of the window.
// The spectrum's Hann weights keep every other tone out of the search; the fit, which models
// the tone's harmonics itself, needs only ends that fall smoothly, and a flat middle wastes few
// of the samples: its readings scatter at 1.15 times the bound of the window, where Hann
// weights would give 1.56 times.
std::vector<double> FitTaper(std::size_t Length) {
    std::vector<double> weights(Length, 1.0);
    const auto ramp = static_cast<std::size_t>(kFitTaper * static_cast<double>(Length) / 2.0);
    for (std::size_t n = 0; n < ramp; ++n) {
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(n) + 0.5) /
                                              static_cast<double>(ramp));
        weights[n] = w;
        weights[Length - 1 - n] = w;
    }
    return weights;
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
        case TFineStatus::NoReference:
            return "no-reference";
    }
    return "unknown";
}

std::string_view FineStatusWords(TFineStatus Status) {
    switch (Status) {
        case TFineStatus::NoSignal:
            return "no signal";
        case TFineStatus::SeveralTones:
            return "several tones";
        case TFineStatus::NoReference:
            return "no reference";
        default:
            return FineStatusName(Status);
    }
}

// The buffers of one estimate.
struct TFineEstimator::TWork {
    explicit TWork(std::size_t WindowSamples)
        : Spectrum(WindowSamples),
          Samples(WindowSamples),
          FitWeights(FitTaper(WindowSamples)),
          Fitter(Samples, FitWeights) {}

    fine::TFftAnalyser Spectrum;
    std::vector<double> Samples;  // the window less its mean
    std::vector<double> FitWeights;
    fine::TSineFitter Fitter;
    fine::TSpectrumReader Reader;
    std::size_t First = 1;  // the bins searched for tones
    std::size_t Last = 1;

    double Length() const { return static_cast<double>(Samples.size()); }
    // The Hann-weighted transform's mean power per bin for white noise of unit power.
    double NoiseGain() const { return 3.0 * Length() / 8.0; }
    // A sine of amplitude A peaks at (A N / 4)^2 in the Hann-weighted power spectrum.
    double PeakPowerOf(double Amplitude) const {
        const double height = Amplitude * Length() / 4.0;
        return height * height;
    }
    double AmplitudeOf(double PeakPower) const { return 4.0 * std::sqrt(PeakPower) / Length(); }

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
    }

    std::shared_ptr<const TFineSpectrum> SpectrumCopy(double BinHz) const {
        auto copy = std::make_shared<TFineSpectrum>();
        copy->BinHz = BinHz;
        const double reference = PeakPowerOf(kFullScale);
        copy->Power.reserve(Spectrum.Power().size());
        for (double power : Spectrum.Power()) {
            copy->Power.push_back(static_cast<float>(power / reference));
        }
        return copy;
    }

    // The SNR that the spectrum shows when no tone could be fitted: the strongest peak's
    // power over the noise of the median bin spread over the band.
    double SpectralSnrDb(double MedianPower) const {
        const double amplitude = AmplitudeOf(Spectrum.Power()[Spectrum.Strongest(First, Last)]);
        const double tone = amplitude * amplitude / 2.0;
        const double noise = MedianPower / std::numbers::ln2 / NoiseGain();
        return 10.0 * std::log10(tone / noise);
    }
};

namespace {

bool Differ(double A, double B, double VarianceSum, double Floor) {
    return std::abs(A - B) > std::max(kSignificance * std::sqrt(VarianceSum), Floor);
}

struct TSteadiness {
    bool Steady = false;
    // The variance the frequency's move within the window adds to the reading's: the
    // halves' difference beyond what their noise explains, as the spread of a linear drift.
    double DriftVariance = 0.0;
};

// Two halves of the window, and its middle half (a gap across the middle takes as much from
// each half), fitted on their own: a steady tone keeps one level and one frequency in all of
// them.
TSteadiness Steadiness(const fine::TSegmentFit (&Parts)[3], double Omega) {
    const double move = Parts[1].OmegaOffset - Parts[0].OmegaOffset;
    const double moveVariance = Parts[0].OmegaVariance + Parts[1].OmegaVariance;
    TSteadiness steadiness;
    // Only a move that the noise does not explain counts: the halves of a steady tone in noise
    // differ by their own scatter, which the reading's uncertainty holds already.
    if (move * move > kDriftShows * kDriftShows * moveVariance) {
        steadiness.DriftVariance = (move * move - moveVariance) / 3.0;
    }
    if (Differ(move, 0.0, moveVariance, kSteadyFrequency * Omega)) {
        return steadiness;
    }
    for (std::size_t i = 0; i < std::size(Parts); ++i) {
        for (std::size_t j = i + 1; j < std::size(Parts); ++j) {
            const double louder = std::max(Parts[i].Level, Parts[j].Level);
            if (Differ(Parts[i].Level, Parts[j].Level,
                       Parts[i].LevelVariance + Parts[j].LevelVariance, kLevelChange * louder)) {
                return steadiness;
            }
        }
    }
    steadiness.Steady = true;
    return steadiness;
}

// The noise under the fitted harmonics as white noise of one power: each harmonic's local
// noise weighted by the information it carries about the frequency (k^2 A_k^2 / noise_k).
// Never below the rounding's own noise (a twelfth of a step squared): a tone of a whole number
// of periods puts all of its rounding error into its own harmonics, leaving the bins between
// them empty.
double NoiseUnder(const fine::TSineModel& Model, const std::vector<double>& HarmonicNoise,
                  double Rounding) {
    double information = 0.0;
    double weight = 0.0;
    for (std::size_t i = 0; i < Model.Harmonics.size(); ++i) {
        const double k = Model.Harmonics[i];
        const double strength = k * k * Model.Amplitude(i) * Model.Amplitude(i);
        if (HarmonicNoise[i] > 0.0) {
            information += strength / HarmonicNoise[i];
            weight += strength;
        }
    }
    return std::max(information > 0.0 ? weight / information : 0.0, Rounding);
}

// The reading of a fitted model: SignalPower is the tone's with all its harmonics, BandNoise the
// noise's per sample over the band.
void ReadModel(TFineResult& Result, const fine::TSineModel& Model, double SampleRate,
               double OmegaVariance, double PhaseVariance, double SignalPower, double BandNoise) {
    const double hzPerRadian = SampleRate / (2.0 * std::numbers::pi);
    Result.FrequencyHz = Model.Omega * hzPerRadian;
    Result.UncertaintyHz = kCoverage95 * std::sqrt(OmegaVariance) * hzPerRadian;
    Result.PhaseRad = -std::atan2(Model.Sin[0], Model.Cos[0]);
    Result.PhaseStdRad = std::sqrt(PhaseVariance);
    Result.SnrDb = 10.0 * std::log10(SignalPower / BandNoise);
    Result.LevelDbfs = 20.0 * std::log10(Model.Amplitude(0) / kFullScale);
    Result.Harmonics = static_cast<int>(Model.Harmonics.size());
}

// The series' harmonics worth fitting: the fundamental and its strongest other members.
std::vector<int> FittedHarmonics(const fine::TSeries& Series) {
    std::vector<fine::THarmonic> members = Series.Members;
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.Peak.Power > b.Peak.Power; });
    std::vector<int> harmonics{1};
    for (const fine::THarmonic& member : members) {
        if (harmonics.size() < kFittedHarmonics && member.Number > 1 &&
            member.Number <= kHighestHarmonic) {
            harmonics.push_back(member.Number);
        }
    }
    std::sort(harmonics.begin(), harmonics.end());
    return harmonics;
}

}  // namespace

TFineEstimator::TFineEstimator(std::int32_t SampleRate, std::size_t WindowSamples)
    : FSampleRate(SampleRate), FWork(std::make_unique<TWork>(WindowSamples)) {}

TFineEstimator::~TFineEstimator() = default;

std::size_t TFineEstimator::WindowSamples() const {
    return FWork->Samples.size();
}

TFineResult TFineEstimator::Estimate(std::span<const std::int16_t> Window, TFineTrack* Track) {
    TWork& work = *FWork;
    const std::size_t length = work.Samples.size();
    const double binHz = static_cast<double>(FSampleRate) / static_cast<double>(length);
    const TCodes codes = CodesOf(Window.first(length));
    const int step = codes.Step;
    TFineResult result;
    result.WindowSamples = length;
    result.SampleRateHz = FSampleRate;
    result.Status = HeldAtRails(Window.first(length), codes, 0.0) ? TFineStatus::Clipped
                                                                  : TFineStatus::NoSignal;
    result.SnrDb = -std::numeric_limits<double>::infinity();
    const bool varies = work.RemoveDc(Window.first(length));
    work.Spectrum.Transform(work.Samples);
    result.Spectrum = work.SpectrumCopy(binHz);
    if (!varies) {
        return result;
    }
    work.SetSearchRange(binHz);
    fine::TSpectrumReader& reader = work.Reader;
    reader.Analyse(work.Spectrum.Power(), work.First, work.Last, binHz,
                   work.PeakPowerOf(kQuantumSteps * step));
    const fine::TSpectrumReading reading = reader.Read();
    if (!reading.Reading) {
        result.SnrDb = work.SpectralSnrDb(reader.MedianPower());
        return result;
    }
    const fine::TSeries& series = reading.Series[*reading.Reading];
    const double radiansPerBin = 2.0 * std::numbers::pi / static_cast<double>(length);
    fine::TSineModel model;
    model.Omega = series.Fundamental * radiansPerBin;
    model.Harmonics = FittedHarmonics(series);
    for (int k : model.Harmonics) {
        const auto [cosine, sine] = work.Spectrum.ToneAmplitudes(k * series.Fundamental);
        model.Cos.push_back(cosine);
        model.Sin.push_back(sine);
    }
    fine::TSineFitter& fitter = work.Fitter;
    const double rounding = step * step / 12.0;
    const double noiseNearTone =
        std::max(reader.NoiseAround(series.Fundamental) / work.NoiseGain(), rounding);
    const bool settled = fitter.Fit(model, kFitReachBins * radiansPerBin, noiseNearTone);
    const fine::TSegmentFit parts[3] = {fitter.FitQuarters(0, 2), fitter.FitQuarters(2, 4),
                                        fitter.FitQuarters(1, 3)};
    const TSteadiness steadiness = Steadiness(parts, model.Omega);

    const double fittedBin = model.Omega / radiansPerBin;
    std::vector<double> harmonicNoise;
    for (int k : model.Harmonics) {
        harmonicNoise.push_back(reader.NoiseAround(k * fittedBin) / work.NoiseGain());
    }
    const double noise = NoiseUnder(model, harmonicNoise, rounding);
    const double unfitted = UnfittedPower(series, model);
    const double bandNoise = reader.NoiseOverBand() / work.NoiseGain();
    ReadModel(result, model, FSampleRate, fitter.OmegaVariance(noise) + steadiness.DriftVariance,
              fitter.PhaseVariance(noise), model.Power() + unfitted, std::max(bandNoise, rounding));
    const double strongest = series.Strongest().Peak.Power;
    if (reading.Second && reading.Second->Power >= strongest * FromDb(-kReportedToneDb)) {
        result.SecondToneHz = reading.Second->Bin * binHz;
        result.SecondToneBelowDb =
            10.0 * std::log10(series.Strongest().Peak.TonePower() / reading.Second->TonePower());
    }
    if (reading.Hum) {
        const fine::TSeries& hum = reading.Series[*reading.Hum];
        result.HumHz = hum.Fundamental * binHz;
        result.HumLevelDbfs = 10.0 * std::log10(hum.Power / work.PeakPowerOf(kFullScale));
    }
    if (HeldAtRails(Window.first(length), codes, model.Omega)) {
        result.Status = TFineStatus::Clipped;
    } else if (!settled || !steadiness.Steady) {
        result.Status = TFineStatus::Unsteady;
    } else if (reading.Second && reading.Second->Power >= strongest * FromDb(-kSecondToneDb)) {
        result.Status = TFineStatus::SeveralTones;
    } else {
        result.Status = TFineStatus::Ok;
    }
    if (Track && result.Status == TFineStatus::Ok) {
        *Track = {model.Omega,   model.Harmonics, std::move(harmonicNoise),
                  noiseNearTone, bandNoise,       rounding,
                  step,          unfitted,        result};
    }
    return result;
}

TFineResult TFineEstimator::Continue(const TFineTrack& Track, const fine::TTrackedFit& Fit,
                                     double NoiseScale) const {
    TFineResult result = Track.Result;
    const TSteadiness steadiness = Steadiness(Fit.Parts, Fit.Model.Omega);
    std::vector<double> harmonicNoise = Track.HarmonicNoise;
    for (double& noise : harmonicNoise) {
        noise *= NoiseScale;
    }
    const double noise = NoiseUnder(Fit.Model, harmonicNoise, Track.Rounding);
    ReadModel(result, Fit.Model, FSampleRate,
              Fit.OmegaVariancePerNoise * noise + steadiness.DriftVariance,
              Fit.PhaseVariancePerNoise * noise, Fit.Model.Power() + Track.UnfittedPower,
              std::max(Track.BandNoise * NoiseScale, Track.Rounding));
    result.Status = steadiness.Steady ? TFineStatus::Ok : TFineStatus::Unsteady;
    return result;
}

std::span<const double> TFineEstimator::FitWeights() const {
    return FWork->FitWeights;
}

// The power of the series' members left out of the fit.
double TFineEstimator::UnfittedPower(const fine::TSeries& Series,
                                     const fine::TSineModel& Model) const {
    double power = 0.0;
    for (const fine::THarmonic& member : Series.Members) {
        if (std::find(Model.Harmonics.begin(), Model.Harmonics.end(), member.Number) ==
            Model.Harmonics.end()) {
            const double amplitude = FWork->AmplitudeOf(member.Peak.Power);
            power += amplitude * amplitude / 2.0;
        }
    }
    return power;
}

}  // namespace kolebnik
