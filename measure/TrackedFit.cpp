#include "measure/TrackedFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "measure/FitAlgebra.h"

namespace kolebnik::fine {
namespace {

// Samples per chunk: each chunk starts its phasors afresh, so that rounding cannot build up.
constexpr std::size_t kChunk = 256;
enum TGramIndex : std::size_t { kWeighted, kSquared, kFirstQuarter };

// cos and sin of k w (First + m) for m = 0 .. Length - 1, by one exact start and turns.
void Phasors(double Angle, double First, std::size_t Length, std::vector<double>& Cos,
             std::vector<double>& Sin) {
    Cos.resize(Length);
    Sin.resize(Length);
    const double turnRe = std::cos(Angle);
    const double turnIm = std::sin(Angle);
    double re = std::cos(Angle * First);
    double im = std::sin(Angle * First);
    for (std::size_t m = 0; m < Length; ++m) {
        Cos[m] = re;
        Sin[m] = im;
        const double next = re * turnRe - im * turnIm;
        im = re * turnIm + im * turnRe;
        re = next;
    }
}

void AddTo(TMatrix& Sum, const TMatrix& More) {
    for (std::size_t k = 0; k < Sum.Values.size(); ++k) {
        Sum.Values[k] += More.Values[k];
    }
}

}  // namespace

TTrackedFitter::TTrackedFitter(std::span<const double> Weights)
    : FWeights(Weights),
      FQuarter(Weights.size() / 4),
      FScale(0.5 * static_cast<double>(Weights.size())) {
    if (Weights.size() % 4 != 0 || Weights.empty()) {
        throw std::invalid_argument("a tracked window is four whole quarters");
    }
    FWeightSum = std::accumulate(Weights.begin(), Weights.end(), 0.0);
}

void TTrackedFitter::Centre(double Omega, const std::vector<int>& Harmonics) {
    FOmega = Omega;
    FHarmonics = Harmonics;
    FTables.clear();
    for (int k : Harmonics) {
        TPhasorTable table;
        Phasors(k * Omega, 0.0, kChunk, table.Cos, table.Sin);
        for (std::size_t m = 0; m < kChunk; ++m) {
            table.TimedCos.push_back(static_cast<double>(m) * table.Cos[m]);
            table.TimedSin.push_back(static_cast<double>(m) * table.Sin[m]);
        }
        FTables.push_back(std::move(table));
    }
    BasisGrams();
}

// The Gram matrices of the basis 1, cos k w t, sin k w t, (t / S) cos k w t, (t / S) sin k w t
// (t from the window's middle, S its half length), in the window's time: under the fit's
// weights, under their squares, and of each quarter under equal weights. They depend on the
// frequency and the harmonics alone.
void TTrackedFitter::BasisGrams() {
    const std::size_t size = BasisSize();
    const std::size_t harmonics = FHarmonics.size();
    std::vector<TMatrix> grams(kFirstQuarter + 4, TMatrix(size));
    std::vector<std::vector<double>> columns(size);
    std::vector<double> weighted;
    const double centre = 0.5 * static_cast<double>(FWeights.size() - 1);
    // Chunks end at the quarters' bounds, so that each belongs to one quarter.
    for (std::size_t chunk = 0, length = 0; chunk < FWeights.size(); chunk += length) {
        length = std::min(kChunk, (chunk / FQuarter + 1) * FQuarter - chunk);
        const double first = static_cast<double>(chunk) - centre;
        columns[0].assign(length, 1.0);
        for (std::size_t i = 0; i < harmonics; ++i) {
            std::vector<double>& c = columns[1 + 2 * i];
            std::vector<double>& s = columns[2 + 2 * i];
            Phasors(FHarmonics[i] * FOmega, first, length, c, s);
            std::vector<double>& tc = columns[1 + 2 * harmonics + 2 * i];
            std::vector<double>& ts = columns[2 + 2 * harmonics + 2 * i];
            tc.resize(length);
            ts.resize(length);
            for (std::size_t m = 0; m < length; ++m) {
                const double t = (first + static_cast<double>(m)) / FScale;
                tc[m] = t * c[m];
                ts[m] = t * s[m];
            }
        }
        TMatrix& quarter = grams[kFirstQuarter + chunk / FQuarter];
        const std::span<const double> weights = FWeights.subspan(chunk, length);
        const bool tapered =
            std::any_of(weights.begin(), weights.end(), [](double w) { return w != 1.0; });
        weighted.resize(length);
        for (std::size_t i = 0; i < size; ++i) {
            for (std::size_t j = i; j < size; ++j) {
                quarter(i, j) += Dot(columns[i], columns[j]);
            }
            if (!tapered) {
                continue;
            }
            // The weights' departures from 1, added to the quarters' flat sums below.
            for (std::size_t m = 0; m < length; ++m) {
                weighted[m] = (weights[m] - 1.0) * columns[i][m];
            }
            for (std::size_t j = i; j < size; ++j) {
                grams[kWeighted](i, j) += Dot(weighted, columns[j]);
            }
            for (std::size_t m = 0; m < length; ++m) {
                weighted[m] = (weights[m] * weights[m] - 1.0) * columns[i][m];
            }
            for (std::size_t j = i; j < size; ++j) {
                grams[kSquared](i, j) += Dot(weighted, columns[j]);
            }
        }
    }
    for (std::size_t q = 0; q < 4; ++q) {
        AddTo(grams[kWeighted], grams[kFirstQuarter + q]);
        AddTo(grams[kSquared], grams[kFirstQuarter + q]);
    }
    FGrams.clear();
    for (TMatrix& gram : grams) {
        for (std::size_t i = 0; i < size; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                gram(i, j) = gram(j, i);
            }
        }
        FGrams.push_back(std::move(gram.Values));
    }
}

// Each chunk's sums are its samples against the tables of one chunk's phasors, e^{i k w m} and
// m e^{i k w m} from its first sample m = 0, turned to the chunk's place: no phasor is made per
// sample, and the products run side by side.
TQuarterSums TTrackedFitter::Demodulate(std::span<const std::int16_t> Quarter) const {
    const std::size_t harmonics = FHarmonics.size();
    TQuarterSums sums;
    for (TQuarterSums::TWeighted* weighted : {&sums.Flat, &sums.AsFirst, &sums.AsLast}) {
        weighted->Plain.assign(harmonics, 0.0);
        weighted->Timed.assign(harmonics, 0.0);
    }
    sums.Lowest = std::numeric_limits<int>::max();
    sums.Highest = std::numeric_limits<int>::min();
    const double centre = 0.5 * static_cast<double>(FQuarter - 1);
    std::vector<double> x(kChunk);
    std::vector<double> tapered(kChunk);
    // Adds the chunk's Values to Sums, for a chunk whose first sample is First from the middle.
    const auto add = [&](TQuarterSums::TWeighted& Sums, std::span<const double> Values,
                         double First) {
        const std::size_t length = Values.size();
        Sums.Sum += std::accumulate(Values.begin(), Values.end(), 0.0);
        for (std::size_t i = 0; i < harmonics; ++i) {
            const TPhasorTable& table = FTables[i];
            const auto part = [&](const std::vector<double>& Column) {
                return Dot(Values, std::span(Column).first(length));
            };
            const std::complex<double> plain(part(table.Cos), part(table.Sin));
            const std::complex<double> timed(part(table.TimedCos), part(table.TimedSin));
            const std::complex<double> turn = std::polar(1.0, FHarmonics[i] * FOmega * First);
            Sums.Plain[i] += turn * plain;
            Sums.Timed[i] += turn * (timed + First * plain);
        }
    };
    for (std::size_t chunk = 0; chunk < FQuarter; chunk += kChunk) {
        const std::size_t length = std::min(kChunk, FQuarter - chunk);
        const double first = static_cast<double>(chunk) - centre;
        for (std::size_t m = 0; m < length; ++m) {
            const std::int16_t sample = Quarter[chunk + m];
            sums.Bits |= static_cast<std::uint16_t>(sample);
            sums.Lowest = std::min<int>(sums.Lowest, sample);
            sums.Highest = std::max<int>(sums.Highest, sample);
            x[m] = sample;
        }
        const std::span<const double> values = std::span(x).first(length);
        add(sums.Flat, values, first);
        sums.Flat.Squares += Dot(values, values);
        // The chunk's place as the window's first quarter and as its last: where the fit's
        // weights taper, the departures from the flat sums.
        for (const auto& [at, target] :
             {std::pair{chunk, &sums.AsFirst}, std::pair{3 * FQuarter + chunk, &sums.AsLast}}) {
            const std::span<const double> weights = FWeights.subspan(at, length);
            if (std::all_of(weights.begin(), weights.end(), [](double w) { return w == 1.0; })) {
                continue;
            }
            for (std::size_t m = 0; m < length; ++m) {
                tapered[m] = (weights[m] - 1.0) * x[m];
            }
            const std::span<const double> departures = std::span(tapered).first(length);
            add(*target, departures, first);
            target->Squares += Dot(departures, values);
        }
    }
    for (TQuarterSums::TWeighted* weighted : {&sums.AsFirst, &sums.AsLast}) {
        weighted->Sum += sums.Flat.Sum;
        weighted->Squares += sums.Flat.Squares;
        for (std::size_t i = 0; i < harmonics; ++i) {
            weighted->Plain[i] += sums.Flat.Plain[i];
            weighted->Timed[i] += sums.Flat.Timed[i];
        }
    }
    return sums;
}

// The quarter's sums in the window's time: t = u + d, d the quarter's middle from the window's.
std::vector<double> TTrackedFitter::Projection(const TQuarterSums::TWeighted& Sums,
                                               std::size_t Quarter) const {
    const std::size_t harmonics = FHarmonics.size();
    const double d = (static_cast<double>(Quarter) - 1.5) * static_cast<double>(FQuarter);
    std::vector<double> projection(BasisSize(), 0.0);
    projection[0] = Sums.Sum;
    for (std::size_t i = 0; i < harmonics; ++i) {
        const std::complex<double> turn = std::polar(1.0, FHarmonics[i] * FOmega * d);
        const std::complex<double> plain = turn * Sums.Plain[i];
        const std::complex<double> timed = turn * (Sums.Timed[i] + d * Sums.Plain[i]);
        projection[1 + 2 * i] = plain.real();
        projection[2 + 2 * i] = plain.imag();
        projection[1 + 2 * harmonics + 2 * i] = timed.real() / FScale;
        projection[2 + 2 * harmonics + 2 * i] = timed.imag() / FScale;
    }
    return projection;
}

namespace {

// The fit's columns (1, cos, sin of each harmonic, the model's derivative by the frequency) as
// combinations of the basis's: the derivative's from the model's amplitudes.
struct TColumns {
    std::size_t Harmonics;
    std::vector<int> Numbers;
    std::vector<double> Cos;
    std::vector<double> Sin;

    std::size_t Fitted() const { return 2 + 2 * Harmonics; }
    std::size_t Basis() const { return 1 + 4 * Harmonics; }

    // C^T M C for the basis's M.
    TMatrix GramOf(const std::vector<double>& Gram) const {
        const std::size_t basis = Basis();
        const std::size_t fitted = Fitted();
        const std::size_t linear = fitted - 1;
        TMatrix result(fitted);
        for (std::size_t i = 0; i < linear; ++i) {
            for (std::size_t j = 0; j < linear; ++j) {
                result(i, j) = Gram[i * basis + j];
            }
        }
        // The derivative's column: sum over the harmonics of k (b tcos - a tsin).
        std::vector<double> slope(basis, 0.0);
        for (std::size_t i = 0; i < Harmonics; ++i) {
            slope[1 + 2 * Harmonics + 2 * i] = Numbers[i] * Sin[i];
            slope[2 + 2 * Harmonics + 2 * i] = -Numbers[i] * Cos[i];
        }
        double corner = 0.0;
        for (std::size_t i = 0; i < basis; ++i) {
            double row = 0.0;
            for (std::size_t j = 0; j < basis; ++j) {
                row += Gram[i * basis + j] * slope[j];
            }
            if (i < linear) {
                result(i, linear) = row;
                result(linear, i) = row;
            }
            corner += slope[i] * row;
        }
        result(linear, linear) = corner;
        return result;
    }

    std::vector<double> ProjectionOf(const std::vector<double>& Projection) const {
        const std::size_t linear = Fitted() - 1;
        std::vector<double> result(Projection.begin(),
                                   Projection.begin() + static_cast<long>(linear));
        double slope = 0.0;
        for (std::size_t i = 0; i < Harmonics; ++i) {
            slope += Numbers[i] * (Sin[i] * Projection[1 + 2 * Harmonics + 2 * i] -
                                   Cos[i] * Projection[2 + 2 * Harmonics + 2 * i]);
        }
        result.push_back(slope);
        return result;
    }
};

std::vector<double> Sum(const std::vector<double>& A, const std::vector<double>& B) {
    std::vector<double> sum = A;
    for (std::size_t k = 0; k < sum.size(); ++k) {
        sum[k] += B[k];
    }
    return sum;
}

// The variance of the parameters' combination Gradient, for unit noise, under Gram with the
// noise's spread Spread.
double Variance(const TMatrix& Gram, const TMatrix& Spread, const std::vector<double>& Gradient) {
    const auto u = Solve(Gram, Gradient);
    return u ? Quadratic(Spread, *u) : 0.0;
}

}  // namespace

TTrackedFit TTrackedFitter::Fit(const TQuarterWindow& Quarters) const {
    const std::size_t harmonics = FHarmonics.size();
    const std::size_t basis = BasisSize();
    TTrackedFit fit;
    const std::vector<double> projection =
        Sum(Sum(Projection(Quarters[0]->AsFirst, 0), Projection(Quarters[1]->Flat, 1)),
            Sum(Projection(Quarters[2]->Flat, 2), Projection(Quarters[3]->AsLast, 3)));
    const double squares = Quarters[0]->AsFirst.Squares + Quarters[1]->Flat.Squares +
                           Quarters[2]->Flat.Squares + Quarters[3]->AsLast.Squares;
    // The amplitudes at the demodulated frequency first, then the step from it.
    const std::size_t linear = 1 + 2 * harmonics;
    TMatrix linearGram(linear);
    for (std::size_t i = 0; i < linear; ++i) {
        for (std::size_t j = 0; j < linear; ++j) {
            linearGram(i, j) = FGrams[kWeighted][i * basis + j];
        }
    }
    const auto amplitudes = Solve(
        linearGram,
        std::vector<double>(projection.begin(), projection.begin() + static_cast<long>(linear)));
    if (!amplitudes) {
        return fit;
    }
    TColumns columns{harmonics, FHarmonics, {}, {}};
    const auto take = [&](const std::vector<double>& Parameters) {
        columns.Cos.clear();
        columns.Sin.clear();
        for (std::size_t i = 0; i < harmonics; ++i) {
            columns.Cos.push_back(Parameters[1 + 2 * i]);
            columns.Sin.push_back(Parameters[2 + 2 * i]);
        }
    };
    take(*amplitudes);
    std::optional<std::vector<double>> step;
    TMatrix gram(columns.Fitted());
    std::vector<double> fitted;
    // A second step from the first one's amplitudes shapes the derivative's column from the
    // tone's own amplitudes rather than those fitted at the wrong frequency.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass > 0) {
            take(*step);
        }
        gram = columns.GramOf(FGrams[kWeighted]);
        fitted = columns.ProjectionOf(projection);
        step = Solve(gram, fitted);
        if (!step) {
            return fit;
        }
    }
    const std::size_t last = columns.Fitted() - 1;
    fit.Step = step->back();
    fit.Model.Omega = FOmega + fit.Step / FScale;
    fit.Model.Harmonics = FHarmonics;
    fit.Model.Dc = (*step)[0];
    for (std::size_t i = 0; i < harmonics; ++i) {
        fit.Model.Cos.push_back((*step)[1 + 2 * i]);
        fit.Model.Sin.push_back((*step)[2 + 2 * i]);
    }
    fit.ResidualPower = std::max(squares - Dot(*step, fitted), 0.0) / FWeightSum;
    const TMatrix spread = columns.GramOf(FGrams[kSquared]);
    std::vector<double> gradient(columns.Fitted(), 0.0);
    gradient[last] = 1.0;
    fit.EndScatter = std::sqrt(std::max(Variance(gram, spread, gradient), 0.0));
    gradient[last] = 1.0 / FScale;
    fit.OmegaVariancePerNoise = Variance(gram, spread, gradient);
    gradient[last] = 0.0;
    const double squared =
        fit.Model.Cos[0] * fit.Model.Cos[0] + fit.Model.Sin[0] * fit.Model.Sin[0];
    if (squared > 0.0) {
        gradient[1] = -fit.Model.Sin[0] / squared;
        gradient[2] = fit.Model.Cos[0] / squared;
    }
    fit.PhaseVariancePerNoise = Variance(gram, spread, gradient);

    // The halves and the middle half under equal weights, with the columns of the last step.
    const std::size_t parts[3][2] = {{0, 1}, {2, 3}, {1, 2}};
    for (std::size_t p = 0; p < 3; ++p) {
        const auto [a, b] = parts[p];
        const TMatrix partGram =
            columns.GramOf(Sum(FGrams[kFirstQuarter + a], FGrams[kFirstQuarter + b]));
        const std::vector<double> partProjection = columns.ProjectionOf(
            Sum(Projection(Quarters[a]->Flat, a), Projection(Quarters[b]->Flat, b)));
        const auto partStep = Solve(partGram, partProjection);
        if (!partStep) {
            return fit;
        }
        const double samples = 2.0 * static_cast<double>(FQuarter);
        const double partSquares = Quarters[a]->Flat.Squares + Quarters[b]->Flat.Squares;
        const double noise = std::max(partSquares - Dot(*partStep, partProjection), 0.0) / samples;
        TSegmentFit& part = fit.Parts[p];
        std::vector<double> g(columns.Fitted(), 0.0);
        g[last] = 1.0 / FScale;
        part.OmegaOffset = partStep->back() / FScale;
        part.OmegaVariance = noise * Variance(partGram, partGram, g);
        double level = 0.0;
        for (std::size_t i = 1; i < last; ++i) {
            level += (*partStep)[i] * (*partStep)[i];
        }
        part.Level = std::sqrt(level);
        if (part.Level > 0.0) {
            g[last] = 0.0;
            for (std::size_t i = 1; i < last; ++i) {
                g[i] = (*partStep)[i] / part.Level;
            }
            part.LevelVariance = noise * Variance(partGram, partGram, g);
        }
    }
    fit.Solved = true;
    return fit;
}

}  // namespace kolebnik::fine
