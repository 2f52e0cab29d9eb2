#include "measure/SineFit.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "measure/FitAlgebra.h"

namespace kolebnik::fine {
namespace {

constexpr int kMaxSteps = 8;
// A step that moves the phase at the window's ends by less than this (radians) has converged:
// each step leaves an error some thousand times smaller than itself.
constexpr double kConvergedPhase = 1e-5;
// A step whose square is below this share of the noise's scatter of the phase at the window's
// end leaves nothing worth another pass.
constexpr double kLeftOver = 1e-3;
// Samples per chunk of a pass.
constexpr std::size_t kChunk = 256;

std::size_t ParameterCount(const TSineModel& Model, bool WithSlope) {
    return 1 + 2 * Model.Harmonics.size() + (WithSlope ? 1 : 0);
}

}  // namespace

double TSineModel::Amplitude(std::size_t Index) const {
    return std::hypot(Cos[Index], Sin[Index]);
}

double TSineModel::Power() const {
    double power = 0.0;
    for (std::size_t i = 0; i < Harmonics.size(); ++i) {
        power += 0.5 * (Cos[i] * Cos[i] + Sin[i] * Sin[i]);
    }
    return power;
}

// The normal equations of one pass: the weighted Gram matrix of the columns, the columns'
// weighted products with the residual, and (WithSpread) the Gram matrix under the squared
// weights, which the variances need.
struct TSineFitter::TPass {
    TMatrix Gram;
    TMatrix Spread;
    std::vector<double> Projection;
    double WeightedSquares = 0.0;  // sum of w r^2
    double WeightSum = 0.0;
    std::optional<std::vector<double>> Step;

    explicit TPass(std::size_t n) : Gram(n), Spread(n), Projection(n, 0.0) {}

    void Clear() {
        std::fill(Gram.Values.begin(), Gram.Values.end(), 0.0);
        std::fill(Projection.begin(), Projection.end(), 0.0);
        WeightedSquares = 0.0;
        WeightSum = 0.0;
    }

    // The weighted mean square of what the step leaves of the residual.
    double ResidualPower() const {
        double left = WeightedSquares;
        if (Step) {
            left -= Dot(*Step, Projection);
        }
        return std::max(left, 0.0) / WeightSum;
    }

    // The variance of the parameters' combination Gradient, for white noise of Noise.
    double Variance(const std::vector<double>& Gradient, double Noise) const {
        const auto u = Solve(Gram, Gradient);
        return u ? Noise * Quadratic(Spread, *u) : 0.0;
    }
};

TSineFitter::TSineFitter(std::span<const double> Samples, std::span<const double> Weights)
    : FSamples(Samples),
      FWeights(Weights),
      FCentre(0.5 * static_cast<double>(Samples.size() - 1)),
      FScale(0.5 * static_cast<double>(Samples.size())) {}

// Column 0 is the constant, then cos and sin of each harmonic, then (WithSlope) the model's
// derivative by the frequency, on the time scale of FScale so that it is of the order of the
// others; for samples Begin .. Begin + Length - 1. The model's residual goes to FResidual.
void TSineFitter::Columns(const TSineModel& Model, std::size_t Begin, std::size_t Length,
                          bool WithSlope) {
    const std::size_t harmonics = Model.Harmonics.size();
    FColumns.resize(ParameterCount(Model, WithSlope));
    for (auto& column : FColumns) {
        column.resize(Length);
    }
    FResidual.resize(Length);
    const int highest = *std::max_element(Model.Harmonics.begin(), Model.Harmonics.end());
    FPowers.resize(2 * (static_cast<std::size_t>(highest) + 1));
    // Complex arithmetic written out: std::complex's product also handles infinities, which
    // costs more than the rest of the loop.
    const double turnRe = std::cos(Model.Omega);
    const double turnIm = std::sin(Model.Omega);
    double re = std::cos(Model.Omega * (static_cast<double>(Begin) - FCentre));
    double im = std::sin(Model.Omega * (static_cast<double>(Begin) - FCentre));
    for (std::size_t m = 0; m < Length; ++m) {
        FPowers[2] = re;
        FPowers[3] = im;
        for (std::size_t k = 2; k <= static_cast<std::size_t>(highest); ++k) {
            FPowers[2 * k] = FPowers[2 * k - 2] * re - FPowers[2 * k - 1] * im;
            FPowers[2 * k + 1] = FPowers[2 * k - 2] * im + FPowers[2 * k - 1] * re;
        }
        double model = Model.Dc;
        double slope = 0.0;
        FColumns[0][m] = 1.0;
        for (std::size_t i = 0; i < harmonics; ++i) {
            const auto k = static_cast<std::size_t>(Model.Harmonics[i]);
            const double c = FPowers[2 * k];
            const double s = FPowers[2 * k + 1];
            FColumns[1 + 2 * i][m] = c;
            FColumns[2 + 2 * i][m] = s;
            model += Model.Cos[i] * c + Model.Sin[i] * s;
            slope += static_cast<double>(k) * (Model.Sin[i] * c - Model.Cos[i] * s);
        }
        if (WithSlope) {
            const double t = static_cast<double>(Begin + m) - FCentre;
            FColumns.back()[m] = slope * t / FScale;
        }
        FResidual[m] = FSamples[Begin + m] - model;
        const double next = re * turnRe - im * turnIm;
        im = re * turnIm + im * turnRe;
        re = next;
    }
}

// The sums run over chunks of samples whose columns stay in the cache; each chunk starts its
// phasor afresh, so that rounding cannot build up along the window. Chunks end at the quarters'
// bounds, so that each chunk's equal-weight sums belong to one quarter.
TSineFitter::TPass TSineFitter::Pass(const TSineModel& Model, bool WithSlope, bool WithSpread,
                                     std::vector<TPass>* Quarters) {
    const std::size_t n = ParameterCount(Model, WithSlope);
    TPass pass(n);
    if (Quarters) {
        Quarters->assign(4, TPass(n));
    }
    const std::size_t length = FWeights.size();
    TPass equal(n);
    for (std::size_t quarter = 0; quarter < 4; ++quarter) {
        const std::size_t end = (quarter + 1) * length / 4;
        for (std::size_t chunk = quarter * length / 4; chunk < end; chunk += kChunk) {
            const std::size_t size = std::min(kChunk, end - chunk);
            Columns(Model, chunk, size, WithSlope);
            const std::span<const double> weights = FWeights.subspan(chunk, size);
            if (std::any_of(weights.begin(), weights.end(), [](double w) { return w != 1.0; })) {
                AddChunk(pass, weights, WithSpread);
                if (Quarters) {
                    AddEqualChunk((*Quarters)[quarter]);
                }
                continue;
            }
            // Under weights of 1 the weighted sums, those under the squared weights and those
            // of equal weights are one and the same: made once.
            equal.Clear();
            AddEqualChunk(equal);
            Add(pass, equal, WithSpread);
            AddSquares(pass, weights);
            if (Quarters) {
                TPass& sums = (*Quarters)[quarter];
                Add(sums, equal, false);
                sums.WeightedSquares += equal.WeightedSquares;
                sums.WeightSum += equal.WeightSum;
            }
        }
    }
    const auto finish = [](TPass& sums, bool spread) {
        for (std::size_t i = 0; i < sums.Projection.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                sums.Gram(i, j) = sums.Gram(j, i);
                sums.Spread(i, j) = sums.Spread(j, i);
            }
        }
        // Without them the variance is that of equal weights, under which the two are the
        // same (the parts of the window).
        if (!spread) {
            sums.Spread = sums.Gram;
        }
    };
    finish(pass, WithSpread);
    pass.Step = Solve(pass.Gram, pass.Projection);
    if (Quarters) {
        for (TPass& sums : *Quarters) {
            finish(sums, false);
        }
    }
    return pass;
}

// The chunk's columns (in FColumns, FResidual) into sums of equal weights.
void TSineFitter::AddEqualChunk(TPass& Pass) const {
    const std::size_t n = Pass.Projection.size();
    for (std::size_t i = 0; i < n; ++i) {
        Pass.Projection[i] += Dot(FColumns[i], FResidual);
        for (std::size_t j = i; j < n; ++j) {
            Pass.Gram(i, j) += Dot(FColumns[i], FColumns[j]);
        }
    }
    Pass.WeightedSquares += Dot(FResidual, FResidual);
    Pass.WeightSum += static_cast<double>(FResidual.size());
}

// The chunk's columns (in FColumns, FResidual) into the sums under Weights.
void TSineFitter::AddChunk(TPass& Pass, std::span<const double> Weights, bool WithSpread) {
    const std::size_t n = Pass.Projection.size();
    const std::size_t length = Weights.size();
    FWeighted.resize(length);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t m = 0; m < length; ++m) {
            FWeighted[m] = Weights[m] * FColumns[i][m];
        }
        Pass.Projection[i] += Dot(FWeighted, FResidual);
        for (std::size_t j = i; j < n; ++j) {
            Pass.Gram(i, j) += Dot(FWeighted, FColumns[j]);
        }
        if (WithSpread) {
            for (std::size_t m = 0; m < length; ++m) {
                FWeighted[m] *= Weights[m];
            }
            for (std::size_t j = i; j < n; ++j) {
                Pass.Spread(i, j) += Dot(FWeighted, FColumns[j]);
            }
        }
    }
    AddSquares(Pass, Weights);
}

void TSineFitter::AddSquares(TPass& Pass, std::span<const double> Weights) const {
    for (std::size_t m = 0; m < Weights.size(); ++m) {
        Pass.WeightedSquares += Weights[m] * FResidual[m] * FResidual[m];
        Pass.WeightSum += Weights[m];
    }
}

void TSineFitter::Add(TPass& Sums, const TPass& Chunk, bool WithSpread) {
    for (std::size_t k = 0; k < Sums.Gram.Values.size(); ++k) {
        Sums.Gram.Values[k] += Chunk.Gram.Values[k];
        if (WithSpread) {
            Sums.Spread.Values[k] += Chunk.Gram.Values[k];
        }
    }
    for (std::size_t i = 0; i < Sums.Projection.size(); ++i) {
        Sums.Projection[i] += Chunk.Projection[i];
    }
}

namespace {

// Adds a pass's step to the model's linear parameters; returns the step's slope part.
double Apply(TSineModel& Model, const std::vector<double>& Step) {
    Model.Dc += Step[0];
    for (std::size_t i = 0; i < Model.Harmonics.size(); ++i) {
        Model.Cos[i] += Step[1 + 2 * i];
        Model.Sin[i] += Step[2 + 2 * i];
    }
    return Step.size() > 1 + 2 * Model.Harmonics.size() ? Step.back() : 0.0;
}

}  // namespace

// The standard deviation, for white noise of power Noise, of the phase at the window's end that
// the pass's frequency gives.
double TSineFitter::EndScatter(const TPass& Pass, double Noise) const {
    std::vector<double> gradient(Pass.Projection.size(), 0.0);
    gradient.back() = 1.0;
    return std::sqrt(std::max(Pass.Variance(gradient, Noise), 0.0));
}

// Each pass also gathers what the variance needs: the step that settles is then the last pass,
// and its sums hold the residual and the variance. From the spectrum's peak a clean tone
// settles at the first step, and so does a noisy one: its step is larger, but what the step
// leaves (about its square, in radians at the window's end) is far below the noise's own
// scatter of the phase there.
bool TSineFitter::Fit(TSineModel& Model, double MaxOffset, double Noise) {
    const double start = Model.Omega;
    const bool given =
        Model.Cos.size() == Model.Harmonics.size() && Model.Sin.size() == Model.Harmonics.size();
    if (!given && !FitAmplitudes(Model)) {
        return false;
    }
    std::optional<TPass> last;
    bool settled = false;
    for (int step = 0; step < kMaxSteps && !settled; ++step) {
        FQuarterModel = Model;
        last = Pass(Model, true, true, &FQuarters);
        if (!last->Step) {
            break;
        }
        const double slope = Apply(Model, *last->Step);
        Model.Omega += slope / FScale;
        if (std::abs(Model.Omega - start) > MaxOffset) {
            Model.Omega = start;
            FitAmplitudes(Model);
            break;
        }
        settled = std::abs(slope) < kConvergedPhase ||
                  slope * slope < kLeftOver * EndScatter(*last, Noise);
    }
    if (!settled) {
        FQuarterModel = Model;
        last = Pass(Model, true, true, &FQuarters);
    }
    FResidualPower = last->ResidualPower();
    std::vector<double> gradient(ParameterCount(Model, true), 0.0);
    gradient.back() = 1.0 / FScale;
    FOmegaVariancePerNoise = last->Variance(gradient, 1.0);
    // The phase atan2(Sin, Cos) moves by (-Sin, Cos) / amplitude^2.
    const double squared = Model.Cos[0] * Model.Cos[0] + Model.Sin[0] * Model.Sin[0];
    gradient.back() = 0.0;
    if (squared > 0.0) {
        gradient[1] = -Model.Sin[0] / squared;
        gradient[2] = Model.Cos[0] / squared;
    }
    FPhaseVariancePerNoise = last->Variance(gradient, 1.0);
    return settled;
}

bool TSineFitter::FitAmplitudes(TSineModel& Model) {
    Model.Dc = 0.0;
    Model.Cos.assign(Model.Harmonics.size(), 0.0);
    Model.Sin.assign(Model.Harmonics.size(), 0.0);
    const auto linear = Pass(Model, false, false);
    if (linear.Step) {
        Apply(Model, *linear.Step);
    }
    return linear.Step.has_value();
}

TSineFitter::~TSineFitter() = default;

TSegmentFit TSineFitter::FitQuarters(std::size_t First, std::size_t End) const {
    TSegmentFit fit;
    if (FQuarters.size() != 4) {
        return fit;
    }
    TPass pass = FQuarters[First];
    for (std::size_t q = First + 1; q < End; ++q) {
        const TPass& more = FQuarters[q];
        for (std::size_t k = 0; k < pass.Gram.Values.size(); ++k) {
            pass.Gram.Values[k] += more.Gram.Values[k];
        }
        for (std::size_t i = 0; i < pass.Projection.size(); ++i) {
            pass.Projection[i] += more.Projection[i];
        }
        pass.WeightedSquares += more.WeightedSquares;
        pass.WeightSum += more.WeightSum;
    }
    pass.Spread = pass.Gram;
    pass.Step = Solve(pass.Gram, pass.Projection);
    if (!pass.Step) {
        return fit;
    }
    TSineModel local = FQuarterModel;
    const double slope = Apply(local, *pass.Step);
    const double noise = pass.ResidualPower();
    fit.OmegaOffset = slope / FScale;
    std::vector<double> gradient(pass.Projection.size(), 0.0);
    gradient.back() = 1.0 / FScale;
    fit.OmegaVariance = pass.Variance(gradient, noise);

    fit.Level = std::sqrt(2.0 * local.Power());
    if (fit.Level > 0.0) {
        gradient.back() = 0.0;
        for (std::size_t i = 0; i < local.Harmonics.size(); ++i) {
            gradient[1 + 2 * i] = local.Cos[i] / fit.Level;
            gradient[2 + 2 * i] = local.Sin[i] / fit.Level;
        }
        fit.LevelVariance = pass.Variance(gradient, noise);
    }
    return fit;
}

}  // namespace kolebnik::fine
