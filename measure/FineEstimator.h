#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The fine estimator: the frequency of one window of sound (typically its last second) by a
// weighted least-squares fit of a harmonic series, with its 95 % uncertainty, the
// signal-to-noise ratio and a status that says whether the window held one steady tone. The
// spectrum's peaks are grouped into series first (TSpectrumReader): the reading is the
// strongest that is not mains hum. It works on its own copy of the samples and shares
// nothing with the classic counter.
namespace kolebnik {
namespace fine {
class TSpectrumReader;
struct TSeries;
struct TSineModel;
struct TTrackedFit;
}  // namespace fine

enum class TFineStatus {
    Ok,            // one steady tone (with its harmonics)
    NoSignal,      // nothing stands out of the noise; no frequency
    SeveralTones,  // a second tone (or hum) that is no harmonic, within 6 dB of the measured one
    Unsteady,      // the level or the frequency changes within the window
    Clipped,       // samples held at full scale
    NoReference,   // a reference tone was asked for on the other channel and is not usable
};

// "ok", "no-signal", "several-tones", "unsteady", "clipped", "no-reference": the name in CSV
// rows.
std::string_view FineStatusName(TFineStatus Status);
// "ok", "no signal", "several tones", "unsteady", "clipped", "no reference": the status for a
// reader.
std::string_view FineStatusWords(TFineStatus Status);

// The window's power spectrum (Hann-weighted), bin k at k x BinHz, relative to the peak that a
// full-scale sine gives (1: 0 dB).
struct TFineSpectrum {
    double BinHz = 0.0;
    std::vector<float> Power;

    double Db(std::size_t Bin) const;
};

struct TFineResult;

// A reading taken through a reference tone on the other channel: both channels' own results of
// the same window, and the card clock's offset the reference shows (signed as a calibration
// gives it: positive, the clock runs fast), when the reference is usable.
struct TFineReference {
    double ReferenceHz = 0.0;
    std::optional<double> Ppm;
    std::shared_ptr<const TFineResult> Measured;
    std::shared_ptr<const TFineResult> Reference;
};

struct TFineResult {
    TFineStatus Status = TFineStatus::NoSignal;
    double FrequencyHz = 0.0;  // the fundamental; 0 when none was found
    // Half-width of the 95 % interval, relative to the sample clock: the noise's share and,
    // when the frequency moves within the window, the spread it moves over.
    double UncertaintyHz = 0.0;
    double SnrDb = 0.0;      // the tone's power with its harmonics over the noise's
    double LevelDbfs = 0.0;  // the fundamental's peak against full scale
    int Harmonics = 0;       // harmonics fitted with the fundamental, the fundamental included
    std::optional<double> SecondToneHz;  // the strongest tone that is no harmonic, if one shows
    double SecondToneBelowDb = 0.0;      // how much weaker it is than the reading's strongest part
    std::optional<double> HumHz;         // mains hum beside the tone, if it shows
    double HumLevelDbfs = 0.0;           // the hum's level with its harmonics
    // The fundamental's phase at the window's middle sample, radians, and its standard
    // deviation: windows of one tone, one after the other, continue one phase.
    double PhaseRad = 0.0;
    double PhaseStdRad = 0.0;
    // Where the window lies: the number of samples since the sound began up to its end (set
    // by the meter that keeps the window) and its length. The sample rate the frequency was
    // measured on, corrected with the frequency when a clock correction is applied, with that
    // correction's 95 % uncertainty.
    std::int64_t WindowEnd = 0;
    std::size_t WindowSamples = 0;
    double SampleRateHz = 0.0;
    double ClockUncertaintyPpm = 0.0;
    std::optional<TFineReference> Reference;  // when read through a reference
    std::shared_ptr<const TFineSpectrum> Spectrum;

    bool HasFrequency() const { return FrequencyHz > 0.0; }
};

// What an ok estimate leaves for the windows after it, which a fit from the tracked tone's own
// frequency reads without a search of their spectrum (TFineTracker): the harmonics fitted, the
// spectrum's noise under each, and what the spectrum said beside the tone.
struct TFineTrack {
    double Omega = 0.0;  // radians per sample
    std::vector<int> Harmonics;
    std::vector<double> HarmonicNoise;  // the noise's power per sample around each
    double NoiseNearTone = 0.0;
    double BandNoise = 0.0;
    double Rounding = 0.0;       // the rounding's own noise
    int Step = 1;                // between the codes of the samples
    double UnfittedPower = 0.0;  // of the series' members left out of the fit
    TFineResult Result;          // the estimate itself
};

// Estimates windows of one length at one sample rate. Holds the transform's plan and its
// buffers, so that an estimate allocates little. One thread at a time per estimator.
class TFineEstimator {
  public:
    TFineEstimator(std::int32_t SampleRate, std::size_t WindowSamples);
    ~TFineEstimator();
    TFineEstimator(const TFineEstimator&) = delete;
    TFineEstimator& operator=(const TFineEstimator&) = delete;

    std::int32_t SampleRate() const { return FSampleRate; }
    std::size_t WindowSamples() const;

    // Window holds WindowSamples samples on the 16-bit scale (8-bit samples widened). With
    // Track, an ok estimate also leaves its track there.
    TFineResult Estimate(std::span<const std::int16_t> Window, TFineTrack* Track = nullptr);
    // The estimate of a later window of the same tone from Fit, the fit of it from the tracked
    // frequency; the noise is the track's, times NoiseScale. Ok when the window is steady, else
    // unsteady, which a full estimate should then look into.
    TFineResult Continue(const TFineTrack& Track, const fine::TTrackedFit& Fit,
                         double NoiseScale) const;
    // The fit's weights over the window.
    std::span<const double> FitWeights() const;

  private:
    struct TWork;
    double UnfittedPower(const fine::TSeries& Series, const fine::TSineModel& Model) const;

    std::int32_t FSampleRate;
    std::unique_ptr<TWork> FWork;
};

}  // namespace kolebnik
