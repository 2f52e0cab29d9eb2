/*
 * Turns a sequence of window results into one mean frequency by following the tone's phase from
 * window to window. Add decides whether a result is passed over, extends the running stretch
 * through Take, or ends it first through EndStretch, with Continues judging whether it follows on.
 * FStretch holds the running stretch and is empty when Points is empty; FLongest keeps the best
 * one that has ended. EndStretch and Result both obtain their numbers from Fit, which solves a
 * weighted least-squares line or parabola. Phases are stored less the advance of the first
 * window's frequency, so Fit must add that frequency back.
 */
#include "measure/PhaseTrack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "measure/StudentT.h"

namespace kolebnik::measure {
namespace {

constexpr double kCoverage95 = 1.959964;
// A window's phase continues the track when it lies within this many standard deviations of
// where the last one and the two frequencies put it, or within this many radians (the
// rounding's own wobble on a noiseless tone).
constexpr double kContinues = 5.0;
constexpr double kPhaseSlack = 1e-3;
// A parabola is fitted instead of a line when it takes this much more (chi-square) out.
constexpr double kDriftShows = 9.0;
// Three windows leave a line one degree of freedom, the least from which a scatter can be judged.
constexpr std::size_t kFewestWindows = 3;

// The result lies from -pi to pi: 6.2 becomes about -0.083, the shorter way round.
double Wrapped(double Radians) {
    return std::remainder(Radians, 2.0 * std::numbers::pi);
}

// Radians per sample: 1000 Hz at 48000 Hz gives about 0.1309.
double OmegaOf(double Hz, double SampleRateHz) {
    return 2.0 * std::numbers::pi * Hz / SampleRateHz;
}

// UncertaintyHz is a 95 % figure, so it is divided by 1.96 to get one standard deviation before
// squaring.
double OmegaVarianceOf(const TFineResult& Result) {
    const double deviation = OmegaOf(Result.UncertaintyHz / kCoverage95, Result.SampleRateHz);
    return deviation * deviation;
}

// A weighted least-squares polynomial of degree 1 or 2 in t, the points' sample less their
// weighted middle, in windows.
struct TPolynomial {
    // 2 for a line, 3 for a parabola; the array entries from Terms on stay zero.
    std::size_t Terms = 0;
    std::array<double, 3> Coefficients{};
    std::array<std::array<double, 3>, 3> Covariance{};
    double ChiSquare = 0.0;
    double Middle = 0.0;  // samples
    double Scale = 1.0;   // samples per unit of t
};

// Inverts a symmetric positive definite matrix of Terms x Terms in place (Gauss-Jordan: 3 x 3
// at most); false when it is singular.
bool Invert(std::array<std::array<double, 3>, 3>& M, std::size_t Terms) {
    std::array<std::array<double, 3>, 3> inverse{};
    for (std::size_t i = 0; i < Terms; ++i) {
        inverse[i][i] = 1.0;
    }
    for (std::size_t c = 0; c < Terms; ++c) {
        const double pivot = M[c][c];
        // Written as a negated comparison so that a NaN pivot fails too. Rows are not exchanged,
        // since a positive definite matrix has positive pivots in every step.
        if (!(std::abs(pivot) > 0.0)) {
            return false;
        }
        for (std::size_t j = 0; j < Terms; ++j) {
            M[c][j] /= pivot;
            inverse[c][j] /= pivot;
        }
        for (std::size_t r = 0; r < Terms; ++r) {
            if (r != c) {
                // Copied out first, because the loop below overwrites M[r][c] with zero while the
                // factor is still needed.
                const double factor = M[r][c];
                for (std::size_t j = 0; j < Terms; ++j) {
                    M[r][j] -= factor * M[c][j];
                    inverse[r][j] -= factor * inverse[c][j];
                }
            }
        }
    }
    M = inverse;
    return true;
}

// Sums the normal equations with each point weighted by 1 / Variance, inverts them and multiplies
// out the coefficients. Each Variance must be above zero, which Add ensures, and P must not be
// empty. Empty when the equations are singular.
template <typename Points>
std::optional<TPolynomial> FitPolynomial(const Points& P, std::size_t Terms, double Scale) {
    TPolynomial fit;
    fit.Terms = Terms;
    fit.Scale = Scale;
    double weights = 0.0;
    for (const auto& p : P) {
        fit.Middle += p.Sample / p.Variance;
        weights += 1.0 / p.Variance;
    }
    // Measuring t from the weighted middle makes the constant and the slope of a line independent,
    // and dividing by Scale keeps the powers of t small, so the inversion loses little precision.
    fit.Middle /= weights;
    std::array<std::array<double, 3>, 3> normal{};
    std::array<double, 3> projection{};
    const auto powers = [&](const auto& p) {
        const double t = (p.Sample - fit.Middle) / Scale;
        return std::array<double, 3>{1.0, t, t * t};
    };
    for (const auto& p : P) {
        const auto x = powers(p);
        for (std::size_t i = 0; i < Terms; ++i) {
            projection[i] += x[i] * p.Phase / p.Variance;
            for (std::size_t j = 0; j < Terms; ++j) {
                normal[i][j] += x[i] * x[j] / p.Variance;
            }
        }
    }
    if (!Invert(normal, Terms)) {
        return std::nullopt;
    }
    // The inverse is the coefficients' covariance as it stands, because the weights are the
    // reciprocals of the variances.
    fit.Covariance = normal;
    for (std::size_t i = 0; i < Terms; ++i) {
        for (std::size_t j = 0; j < Terms; ++j) {
            fit.Coefficients[i] += normal[i][j] * projection[j];
        }
    }
    for (const auto& p : P) {
        const auto x = powers(p);
        double model = 0.0;
        for (std::size_t i = 0; i < Terms; ++i) {
            model += fit.Coefficients[i] * x[i];
        }
        fit.ChiSquare += (p.Phase - model) * (p.Phase - model) / p.Variance;
    }
    return fit;
}

}  // namespace

void TPhaseTrack::Break() {
    if (!FStretch.Points.empty()) {
        EndStretch();
    }
}

// Unlike Break, this forgets the longest stretch as well.
void TPhaseTrack::Clear() {
    *this = TPhaseTrack();
}

void TPhaseTrack::Add(const TFineResult& Result) {
    const auto samples = static_cast<std::int64_t>(Result.WindowSamples);
    const std::int64_t start = Result.WindowEnd - samples;
    // A phase uncertainty of zero is refused because Fit divides by its square.
    const bool steady = Result.Status == TFineStatus::Ok && Result.HasFrequency() &&
                        Result.SampleRateHz > 0.0 && Result.PhaseStdRad > 0.0;
    // With the last end at 96000, a window from 52800 to 100800 is passed over and one starting at
    // 96000 goes on. An unsteady window that overlaps is not passed over: it ends the stretch. Nor
    // is one that ends at or before LastEnd, as after a restart; Continues refuses it.
    if (!FStretch.Points.empty() && Result.WindowEnd > FStretch.LastEnd &&
        start < FStretch.LastEnd && steady) {
        return;  // overlaps the last window taken
    }
    if (!FStretch.Points.empty() && !(steady && Continues(Result, start))) {
        EndStretch();
    }
    // A steady window that broke the last stretch becomes the first of the next one.
    if (steady) {
        Take(Result, start);
    }
}

// Needs a stretch with at least one point. The windows must adjoin exactly and share rate and
// length, since Take spaces the points by one constant step.
bool TPhaseTrack::Continues(const TFineResult& Result, std::int64_t Start) const {
    const TStretch& s = FStretch;
    if (Start != s.LastEnd || Result.SampleRateHz != s.SampleRateHz ||
        static_cast<double>(Result.WindowSamples) != s.WindowSamples) {
        return false;
    }
    const double omega = OmegaOf(Result.FrequencyHz, Result.SampleRateHz);
    const double omegaVariance = OmegaVarianceOf(Result);
    if (std::abs(omega - s.LastOmega) >
        kContinues * std::sqrt(omegaVariance + s.LastOmegaVariance)) {
        return false;
    }
    const double step = s.WindowSamples;
    // The middles lie one window apart, and the mean of the two frequencies times that distance is
    // the exact advance when the frequency changes evenly.
    const double predicted = s.LastPhase + 0.5 * (s.LastOmega + omega) * step;
    // The variances of both phases and of the predicted advance add up; the advance takes half a
    // window of each frequency's error, hence the 0.25.
    const double phaseVariance = s.Points.back().Variance +
                                 Result.PhaseStdRad * Result.PhaseStdRad +
                                 0.25 * step * step * (omegaVariance + s.LastOmegaVariance);
    return std::abs(Wrapped(Result.PhaseRad - predicted)) <=
           std::max(kContinues * std::sqrt(phaseVariance), kPhaseSlack);
}

void TPhaseTrack::Take(const TFineResult& Result, std::int64_t Start) {
    TStretch& s = FStretch;
    const double omega = OmegaOf(Result.FrequencyHz, Result.SampleRateHz);
    const double variance = Result.PhaseStdRad * Result.PhaseStdRad;
    if (s.Points.empty()) {
        s = TStretch();
        s.Omega = omega;
        s.SampleRateHz = Result.SampleRateHz;
        s.ClockUncertaintyPpm = Result.ClockUncertaintyPpm;
        s.WindowSamples = static_cast<double>(Result.WindowSamples);
        s.FirstStart = Start;
        // The middle of 48000 samples numbered from 0 is 23999.5. The phase starts at 0 because
        // only its changes bear on the slope.
        s.Points.push_back({0.5 * (s.WindowSamples - 1.0), 0.0, variance});
    } else {
        const double step = s.WindowSamples;
        const double advance = 0.5 * (s.LastOmega + omega) * step;
        // The measured phase is known only to a whole turn; the prediction supplies the turns and
        // slip the small rest.
        const double slip = Wrapped(Result.PhaseRad - (s.LastPhase + advance));
        const TPoint& last = s.Points.back();
        // If the predicted advance is 6283.0 rad, the slip 0.02 and the first frequency's advance
        // 6282.5, the stored phase grows by 0.52.
        s.Points.push_back(
            {last.Sample + step, last.Phase + advance - s.Omega * step + slip, variance});
    }
    // Set last, since the advance and slip above still need the previous window's values.
    s.LastEnd = Result.WindowEnd;
    s.LastPhase = Result.PhaseRad;
    s.LastOmega = omega;
    s.LastOmegaVariance = OmegaVarianceOf(Result);
}

void TPhaseTrack::EndStretch() {
    const std::optional<TPhaseTracked> done = Fit(FStretch);
    // On a tie the earlier stretch stays.
    if (done && (!FLongest || done->Windows > FLongest->Windows)) {
        FLongest = done;
    }
    FStretch = TStretch();
}

std::optional<TPhaseTracked> TPhaseTrack::Result() const {
    const std::optional<TPhaseTracked> current = Fit(FStretch);
    // The running stretch is fitted without being ended, and here a tie goes to it, the more
    // recent one.
    if (current && (!FLongest || current->Windows >= FLongest->Windows)) {
        return current;
    }
    return FLongest;
}

// The slope at the span's middle is the mean frequency over it, with a parabola too. The
// scatter about the curve widens the uncertainty when it is larger than the phases' own
// uncertainties admit (a tone that wanders).
std::optional<TPhaseTracked> TPhaseTrack::Fit(const TStretch& Stretch) {
    const std::size_t count = Stretch.Points.size();
    if (count < kFewestWindows) {
        return std::nullopt;
    }
    const double scale = Stretch.WindowSamples;
    std::optional<TPolynomial> fit = FitPolynomial(Stretch.Points, 2, scale);
    if (!fit) {
        return std::nullopt;
    }
    // A parabola passes through three points exactly and leaves no scatter, so it needs a fourth.
    // A chi-square falling from 14 to 4 selects it, from 14 to 6 does not.
    if (count > kFewestWindows) {
        const std::optional<TPolynomial> parabola = FitPolynomial(Stretch.Points, 3, scale);
        if (parabola && fit->ChiSquare - parabola->ChiSquare > kDriftShows) {
            fit = parabola;
        }
    }
    const double middle =
        0.5 * (Stretch.Points.front().Sample + Stretch.Points.back().Sample) - fit->Middle;
    // The derivative of 1, t and t * t at the span's middle; the last entry goes unused for a
    // line.
    const std::array<double, 3> gradient{0.0, 1.0, 2.0 * middle / scale};
    double slope = 0.0;
    double variance = 0.0;
    for (std::size_t i = 0; i < fit->Terms; ++i) {
        slope += gradient[i] * fit->Coefficients[i];
        for (std::size_t j = 0; j < fit->Terms; ++j) {
            variance += gradient[i] * fit->Covariance[i][j] * gradient[j];
        }
    }
    const std::size_t freedom = count - fit->Terms;
    // Four windows on a line leave 2 degrees of freedom; a chi-square of 8 then gives 4 and
    // doubles the noise below. A ratio under 1 never narrows it.
    const double birge = freedom > 0 ? fit->ChiSquare / static_cast<double>(freedom) : 1.0;
    const double coverage = birge > 1.0 ? StudentT95(freedom) : kCoverage95;
    const double hzPerOmega = Stretch.SampleRateHz / (2.0 * std::numbers::pi);

    TPhaseTracked tracked;
    tracked.Windows = count;
    // The slope is per window, so dividing by scale gives radians per sample.
    tracked.FrequencyHz = (Stretch.Omega + slope / scale) * hzPerOmega;
    const double noise = coverage * std::sqrt(variance * std::max(1.0, birge)) / scale * hzPerOmega;
    // The clock's share does not shrink with a longer span: 10 ppm of 1000 Hz stays 0.01 Hz.
    tracked.UncertaintyHz =
        std::hypot(noise, tracked.FrequencyHz * Stretch.ClockUncertaintyPpm * 1e-6);
    if (fit->Terms == 3) {
        // The second derivative is in radians per sample squared; one factor of the rate turns it
        // into Hz per sample, the other into Hz per second. A line leaves the drift at 0.
        tracked.DriftHzPerSecond =
            2.0 * fit->Coefficients[2] / (scale * scale) * hzPerOmega * Stretch.SampleRateHz;
    }
    tracked.Seconds =
        static_cast<double>(Stretch.LastEnd - Stretch.FirstStart) / Stretch.SampleRateHz;
    tracked.LastEnd = Stretch.LastEnd;
    return tracked;
}

std::optional<TPhaseTracked> ThroughReference(const TPhaseTracked& Measured,
                                              const TPhaseTracked& Reference, double ReferenceHz) {
    if (Measured.Windows != Reference.Windows || Measured.LastEnd != Reference.LastEnd) {
        return std::nullopt;
    }
    TPhaseTracked tracked = Measured;
    // A 10000 Hz reference read as 10000.1 gives 0.99999, which brings a measured 1000.01 Hz to
    // 1000.00.
    const double factor = ReferenceHz / Reference.FrequencyHz;
    tracked.FrequencyHz = Measured.FrequencyHz * factor;
    // Relative uncertainties add in quadrature; both frequencies must be other than zero.
    tracked.UncertaintyHz =
        tracked.FrequencyHz * std::hypot(Measured.UncertaintyHz / Measured.FrequencyHz,
                                         Reference.UncertaintyHz / Reference.FrequencyHz);
    tracked.DriftHzPerSecond = Measured.DriftHzPerSecond * factor;
    return tracked;
}

}  // namespace kolebnik::measure
