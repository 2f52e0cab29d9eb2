#include "measure/FineComponents.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/FineFft.h"

namespace kolebnik::fine {
namespace {

// A peak stands out this far above the median of the bins around it: noise alone reaches it
// in a bin less often than once in 10^9, while a tone at 3 dB SNR stands some 45 dB above it.
constexpr double kStandsOutDb = 15.0;
// The floor is the median of bands this wide (bins, and a share of their frequency), so
// that it follows coloured noise: pink or brown noise is tens of dB stronger at the bottom
// of the band than at its top.
constexpr std::size_t kFloorBandBins = 32;
constexpr double kFloorBandShare = 0.1;
// A floor of digital silence is not 0, so that its logarithm is one.
constexpr double kTiniestPower = 1e-300;
// Bins each side of a peak covered by its own main lobe.
constexpr double kMainLobe = 3.5;
// A weaker peak must stand this far (power ratio) above what a stronger one leaks there,
// or it is that one's skirt.
constexpr double kAboveLeakage = 4.0;
constexpr double kLeakageReach = 200.0;
constexpr std::size_t kMostPeaks = 512;
constexpr std::size_t kMostSeries = 8;
// A lower fundamental is accepted for the strongest peak when the series it implies explains
// at least this share of its power more than the strongest peak's own series does: a signal
// that repeats at f/m only through a faint component is a tone at f with something beside it.
constexpr double kLowerFundamentalGain = 1.0 / 20.0;
constexpr int kDeepestSubharmonic = 5;
// A harmonic k may be as strong as the series' strongest member up to the sixth; beyond,
// it must fall at least as (6/k)^2 in power: a "harmonic" as strong as its fundamental far up
// the series is another tone.
constexpr double kFreeHarmonics = 6.0;
// Mains: 50 or 60 Hz within the tolerance of any grid.
constexpr double kMainsHz[] = {50.0, 60.0};
constexpr double kMainsToleranceHz = 1.0;
// Bins around Bin that a local noise estimate averages: half an octave each side, and at
// least this many in all.
constexpr double kNoiseOctaves = 0.5;
constexpr std::size_t kNoiseBins = 256;

double Leakage(double Distance) {
    // The Hann window's side lobes fall as 1 / (pi d (d^2 - 1)) of the main lobe's height.
    const double envelope = 1.0 / (std::numbers::pi * Distance * (Distance * Distance - 1.0));
    return envelope * envelope;
}

// How far a peak's skirt reaches above a floor of FloorMean.
double SkirtBins(double Power, double FloorMean) {
    const double reach = std::cbrt(std::sqrt(Power / FloorMean) / std::numbers::pi);
    return std::clamp(reach, kMainLobe + 0.5, kLeakageReach);
}

double Tolerance(int Number) {
    return 0.5 + 0.002 * Number;
}

bool AtMains(double Hz) {
    return std::any_of(std::begin(kMainsHz), std::end(kMainsHz),
                       [Hz](double mains) { return std::abs(Hz - mains) <= kMainsToleranceHz; });
}

}  // namespace

double TPeak::TonePower() const {
    const double offset = Bin - std::round(Bin);
    if (std::abs(offset) < 1e-9) {
        return Power;
    }
    // The Hann window's transform falls from its middle as sinc(d) / (1 - d^2).
    const double x = std::numbers::pi * offset;
    const double height = std::sin(x) / x / (1.0 - offset * offset);
    return Power / (height * height);
}

const THarmonic& TSeries::Strongest() const {
    return *std::max_element(
        Members.begin(), Members.end(),
        [](const THarmonic& a, const THarmonic& b) { return a.Peak.Power < b.Peak.Power; });
}

void TSpectrumReader::Analyse(std::span<const double> Power, std::size_t First, std::size_t Last,
                              double BinHz, double QuantumPower) {
    FPower = Power;
    FFirst = First;
    FLast = Last;
    FBinHz = BinHz;
    FQuantumPower = QuantumPower;
    MeasureFloor();
    FindPeaks();
    SumNoise();
}

double TSpectrumReader::MedianOf(std::span<const double> Bins) {
    FScratch.assign(Bins.begin(), Bins.end());
    const auto middle = FScratch.begin() + static_cast<long>(FScratch.size() / 2);
    std::nth_element(FScratch.begin(), middle, FScratch.end());
    return *middle;
}

// The floor runs straight, in decibels, from one band's middle to the next one's, and below the
// first band's middle it goes on as between the first two: brown noise rises by 20 dB from the
// top of the lowest band to its bottom, which one median for all of it would count as peaks.
// The band's median is that of the bands' medians, each counted as often as its band has bins:
// as good a floor for what it serves, at the price of sorting a few dozen numbers.
void TSpectrumReader::MeasureFloor() {
    FFloor.resize(FLast - FFirst + 1);
    FBands.clear();
    FBandMiddles.clear();
    for (std::size_t start = FFirst; start <= FLast;) {
        const auto width = std::max(
            kFloorBandBins, static_cast<std::size_t>(kFloorBandShare * static_cast<double>(start)));
        // The last band takes what is left rather than a few bins of its own.
        const std::size_t end = FLast + 1 - start < 2 * width ? FLast + 1 : start + width;
        const double median = MedianOf(FPower.subspan(start, end - start));
        FBands.emplace_back(median, end - start);
        FBandMiddles.emplace_back(0.5 * static_cast<double>(start + end - 1),
                                  std::log(std::max(median, kTiniestPower)));
        start = end;
    }
    std::size_t segment = 0;
    for (std::size_t b = FFirst; b <= FLast; ++b) {
        const double bin = static_cast<double>(b);
        while (segment + 2 < FBandMiddles.size() && bin > FBandMiddles[segment + 1].first) {
            ++segment;
        }
        double logFloor = FBandMiddles[segment].second;
        if (FBandMiddles.size() > 1) {
            const auto& [x0, y0] = FBandMiddles[segment];
            const auto& [x1, y1] = FBandMiddles[segment + 1];
            // Beyond the last band's middle the floor stays level.
            const double x = std::min(bin, x1);
            logFloor = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
        FFloor[b - FFirst] = std::exp(logFloor);
    }
    std::sort(FBands.begin(), FBands.end());
    std::size_t counted = 0;
    for (const auto& [median, bins] : FBands) {
        counted += bins;
        if (2 * counted >= FFloor.size()) {
            FMedian = median;
            break;
        }
    }
}

// Local maxima that stand out of the floor, strongest first, each clear of its stronger
// neighbours' main lobes and skirts; beside the strongest, only those above the quantum.
void TSpectrumReader::FindPeaks() {
    const double standsOut = std::pow(10.0, kStandsOutDb / 10.0);
    std::vector<std::size_t>& candidates = FCandidates;
    candidates.clear();
    FPeaks.clear();
    // Standing out is the rare test, so it comes first: the loop then seldom mispredicts.
    for (std::size_t b = std::max<std::size_t>(FFirst, 1); b <= FLast; ++b) {
        if (FPower[b] > standsOut * FFloor[b - FFirst] && FPower[b] > FPower[b - 1] &&
            FPower[b] >= FPower[b + 1]) {
            candidates.push_back(b);
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [this](std::size_t a, std::size_t b) { return FPower[a] > FPower[b]; });
    for (std::size_t bin : candidates) {
        if (FPeaks.size() == kMostPeaks) {
            break;
        }
        const TPeak peak{InterpolatedPeak(FPower, bin), FPower[bin]};
        if (!FPeaks.empty() && peak.Power < FQuantumPower) {
            continue;
        }
        const bool clear = std::all_of(FPeaks.begin(), FPeaks.end(), [&](const TPeak& stronger) {
            const double distance = std::abs(stronger.Bin - peak.Bin);
            return distance > kLeakageReach ||
                   (distance > kMainLobe &&
                    peak.Power > kAboveLeakage * stronger.Power * Leakage(distance));
        });
        if (clear) {
            FPeaks.push_back(peak);
        }
    }
}

// The noise's sums leave out each peak with its skirt, as far as the skirt stands above the
// floor there.
void TSpectrumReader::SumNoise() {
    std::vector<bool>& masked = FMasked;
    masked.assign(FLast - FFirst + 1, false);
    for (const TPeak& peak : FPeaks) {
        const std::size_t centre = static_cast<std::size_t>(std::lround(peak.Bin)) - FFirst;
        const double floorMean = FFloor[centre] / std::numbers::ln2;
        const auto reach = static_cast<std::size_t>(std::ceil(SkirtBins(peak.Power, floorMean)));
        const std::size_t from = centre > reach ? centre - reach : 0;
        const std::size_t to = std::min(masked.size() - 1, centre + reach);
        std::fill(masked.begin() + static_cast<long>(from),
                  masked.begin() + static_cast<long>(to) + 1, true);
    }
    FNoiseSum.assign(masked.size() + 1, 0.0);
    FNoiseCount.assign(masked.size() + 1, 0.0);
    for (std::size_t i = 0; i < masked.size(); ++i) {
        FNoiseSum[i + 1] = FNoiseSum[i] + (masked[i] ? 0.0 : FPower[FFirst + i]);
        FNoiseCount[i + 1] = FNoiseCount[i] + (masked[i] ? 0.0 : 1.0);
    }
}

double TSpectrumReader::NoiseBetween(std::size_t From, std::size_t To) const {
    const std::size_t from = From - FFirst;
    const std::size_t to = To - FFirst + 1;
    const double count = FNoiseCount[to] - FNoiseCount[from];
    // A band that is all peaks (a wave rich in harmonics, low down) has no noise of its own
    // to show: the median is then the best there is.
    return count >= 8.0 ? (FNoiseSum[to] - FNoiseSum[from]) / count : FMedian / std::numbers::ln2;
}

double TSpectrumReader::NoiseAround(double Bin) const {
    const double spread = std::pow(2.0, kNoiseOctaves);
    const auto width = static_cast<double>(std::min(kNoiseBins, FLast - FFirst + 1));
    double low = std::max(static_cast<double>(FFirst), Bin / spread);
    double high = std::min(static_cast<double>(FLast), Bin * spread);
    if (high - low + 1.0 < width) {
        low = std::max(static_cast<double>(FFirst), std::min(low, Bin - width / 2.0));
        high = std::min(static_cast<double>(FLast), low + width - 1.0);
        low = std::max(static_cast<double>(FFirst), high - width + 1.0);
    }
    return NoiseBetween(static_cast<std::size_t>(low), static_cast<std::size_t>(high));
}

double TSpectrumReader::NoiseOverBand() const {
    return NoiseBetween(FFirst, FLast);
}

namespace {

// Builds the series of a window's peaks: peaks (strongest first) are taken by the series of
// the strongest one still free, with the fundamental chosen for it.
class TSeriesBuilder {
  public:
    TSeriesBuilder(const std::vector<TPeak>& Peaks, std::size_t First, std::size_t Last)
        : FPeaks(Peaks), FFirst(First), FLast(Last), FOwner(Peaks.size(), -1) {
        for (std::size_t i = 0; i < Peaks.size(); ++i) {
            FByBin.push_back(i);
        }
        std::sort(FByBin.begin(), FByBin.end(),
                  [&](std::size_t a, std::size_t b) { return Peaks[a].Bin < Peaks[b].Bin; });
    }

    std::vector<TSeries> Build() {
        std::vector<TSeries> series;
        for (std::size_t i = 0; i < FPeaks.size() && series.size() < kMostSeries; ++i) {
            if (FOwner[i] < 0) {
                series.push_back(Claim(i, static_cast<int>(series.size())));
            }
        }
        return series;
    }

    bool Owns(std::size_t Peak, std::size_t Series) const {
        return FOwner[Peak] == static_cast<int>(Series);
    }

  private:
    struct TCandidate {
        TSeries Series;
        std::vector<std::size_t> Peaks;
    };

    TSeries Claim(std::size_t Strongest, int Index) {
        TCandidate best = Candidate(FPeaks[Strongest].Bin, 1, Strongest);
        const double ownPower = best.Series.Power;
        for (int m = 2; m <= kDeepestSubharmonic; ++m) {
            const double fundamental = FPeaks[Strongest].Bin / m;
            if (fundamental < static_cast<double>(FFirst) || !FreePeakNear(fundamental, 1)) {
                continue;
            }
            TCandidate lower = Candidate(fundamental, m, Strongest);
            if (lower.Series.Power - ownPower >= kLowerFundamentalGain * lower.Series.Power &&
                lower.Series.Power > best.Series.Power) {
                best = std::move(lower);
            }
        }
        for (std::size_t peak : best.Peaks) {
            FOwner[peak] = Index;
        }
        return std::move(best.Series);
    }

    // The series of Fundamental in which the peak Strongest is harmonic Number.
    TCandidate Candidate(double Fundamental, int Number, std::size_t Strongest) const {
        TCandidate candidate;
        candidate.Series.Fundamental = Fundamental;
        const double strongest = FPeaks[Strongest].Power;
        for (int k = 1; k * Fundamental <= static_cast<double>(FLast) + 0.5; ++k) {
            const std::optional<std::size_t> peak =
                k == Number ? std::optional(Strongest) : FreePeakNear(k * Fundamental, k);
            const double allowed = strongest * std::min(1.0, std::pow(kFreeHarmonics / k, 2.0));
            if (peak && (k == Number || FPeaks[*peak].Power <= allowed)) {
                candidate.Series.Members.push_back({k, FPeaks[*peak]});
                candidate.Series.Power += FPeaks[*peak].Power;
                candidate.Peaks.push_back(*peak);
            }
        }
        return candidate;
    }

    // The free peak nearest Bin within harmonic Number's tolerance.
    std::optional<std::size_t> FreePeakNear(double Bin, int Number) const {
        const double reach = Tolerance(Number);
        auto it = std::lower_bound(FByBin.begin(), FByBin.end(), Bin - reach,
                                   [&](std::size_t i, double b) { return FPeaks[i].Bin < b; });
        std::optional<std::size_t> nearest;
        for (; it != FByBin.end() && FPeaks[*it].Bin <= Bin + reach; ++it) {
            if (FOwner[*it] < 0 && (!nearest || std::abs(FPeaks[*it].Bin - Bin) <
                                                    std::abs(FPeaks[*nearest].Bin - Bin))) {
                nearest = *it;
            }
        }
        return nearest;
    }

    const std::vector<TPeak>& FPeaks;
    std::size_t FFirst;
    std::size_t FLast;
    std::vector<int> FOwner;  // the series each peak went to; -1 while free
    std::vector<std::size_t> FByBin;
};

std::optional<std::size_t> StrongestOf(const std::vector<TSeries>& Series, bool Hum,
                                       std::optional<std::size_t> Except) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < Series.size(); ++i) {
        if (Series[i].Hum == Hum && i != Except &&
            (!best || Series[i].Power > Series[*best].Power)) {
            best = i;
        }
    }
    return best;
}

}  // namespace

TSpectrumReading TSpectrumReader::Read() const {
    TSpectrumReading reading;
    TSeriesBuilder builder(FPeaks, FFirst, FLast);
    reading.Series = builder.Build();
    for (TSeries& series : reading.Series) {
        series.Hum = AtMains(series.Fundamental * FBinHz);
    }
    reading.Reading = StrongestOf(reading.Series, false, std::nullopt);
    if (!reading.Reading) {
        reading.Reading = StrongestOf(reading.Series, true, std::nullopt);
    }
    reading.Hum = StrongestOf(reading.Series, true, reading.Reading);
    if (reading.Reading) {
        for (std::size_t i = 0; i < FPeaks.size(); ++i) {
            if (!builder.Owns(i, *reading.Reading)) {
                reading.Second = FPeaks[i];
                break;
            }
        }
    }
    return reading;
}

}  // namespace kolebnik::fine
