/*
 * Draws Allan deviations against averaging time on two logarithmic axes, with a 95 % interval
 * around each point, and does the statistics behind those intervals. AllanBarOf turns a measured
 * point into a bar by way of the degrees of freedom and two chi-square quantiles, which are found
 * by bisection on LowerGamma. SetTraces drops what a logarithm cannot show and asks for a repaint.
 * paintEvent then fits one TFrame around the bars that are left and draws grid and traces through
 * it, so both share the same scale.
 */
#include "ui/AllanPlot.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ui/ChartGrid.h"
#include "ui/Fonts.h"

namespace kolebnik::ui {
namespace {

// Two-sided, so half of the remaining 5 % lies beyond each end. The title in paintEvent spells out
// the 95 % and has to change with this.
constexpr double kConfidence = 0.95;
// Room for the labels around the plot, in pixels: the title and a line of the legend per
// trace above it.
constexpr int kLeft = 62;
constexpr int kRight = 12;
constexpr int kTitle = 22;
constexpr int kLegendLine = 16;
constexpr int kBottom = 38;

// The lower regularised incomplete gamma function P(a, x): by its series below a + 1, by the
// continued fraction of its complement above (Lentz's method), where each converges fast.
double LowerGamma(double a, double x) {
    if (x <= 0.0) {
        return 0.0;
    }
    // x^a e^-x / Γ(a), put together from logarithms, as the power and the gamma function would
    // each overflow for a large `a`.
    const double front = std::exp(-x + a * std::log(x) - std::lgamma(a));
    if (x < a + 1.0) {
        double term = 1.0 / a;
        double sum = term;
        // Below a + 1 each factor x / (a + n) is less than 1, so the terms shrink from the start.
        // The sum ends when a term no longer changes it, or after 1000 terms.
        for (int n = 1; n < 1000 && std::abs(term) > std::abs(sum) * 1e-16; ++n) {
            term *= x / (a + n);
            sum += term;
        }
        return sum * front;
    }
    // Stands in for a denominator that comes out near zero, so that the divisions below stay
    // finite.
    constexpr double tiny = 1e-300;
    double b = x + 1.0 - a;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i < 1000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        d = std::abs(d) < tiny ? tiny : d;
        c = b + an / c;
        c = std::abs(c) < tiny ? tiny : c;
        d = 1.0 / d;
        h *= d * c;
        if (std::abs(d * c - 1.0) < 1e-16) {
            break;
        }
    }
    // The fraction gives the upper part, so it is taken from 1. For a = 1 and x = 2, `front` is
    // 2e^-2 and `h` is 0.5, which gives 1 - e^-2 = 0.865.
    return 1.0 - front * h;
}

// A decade's bounds around the values, at least one decade apart.
std::pair<double, double> Decades(double low, double high) {
    // Both values must be above zero. 3e-9 to 2e-7 gives -9 to -6. A single tau of 1 s would give
    // 0 to 0, and a division by zero in TFrame::At, so the upper bound is raised to 1.
    const double from = std::floor(std::log10(low));
    const double to = std::max(std::ceil(std::log10(high)), from + 1.0);
    return {from, to};
}

QString PowerOfTen(int exponent) {
    // Written out from 1 to 10000, in the short form outside that: 5 gives 1e5 and -9 gives 1e-9.
    return exponent >= 0 && exponent <= 4 ? QString::number(std::pow(10.0, exponent))
                                          : QString("1e%1").arg(exponent);
}

// Where a (tau, deviation) pair goes on the widget.
struct TFrame {
    QRectF Area;
    double TauFrom = 0.0, TauTo = 1.0;  // decades
    double DevFrom = 0.0, DevTo = 1.0;

    QPointF At(double tau, double deviation) const {
        const double x = (std::log10(tau) - TauFrom) / (TauTo - TauFrom);
        // Measured from the bottom of the area, as y grows downwards on the widget.
        const double y = (std::log10(deviation) - DevFrom) / (DevTo - DevFrom);
        return {Area.left() + x * Area.width(), Area.bottom() - y * Area.height()};
    }
};

// Needs at least one point: with none, the lower limits would stay infinite. Heights are taken
// from the ends of the bars and not from the deviations, so that the intervals fit in as well.
TFrame FrameFor(const std::vector<TAllanTrace>& traces, const QRect& widget) {
    double tauLow = std::numeric_limits<double>::infinity(), tauHigh = 0.0;
    double low = std::numeric_limits<double>::infinity(), high = 0.0;
    for (const TAllanTrace& trace : traces) {
        for (const TAllanBar& bar : trace.Points) {
            tauLow = std::min(tauLow, bar.TauSeconds);
            tauHigh = std::max(tauHigh, bar.TauSeconds);
            low = std::min(low, bar.Low);
            high = std::max(high, bar.High);
        }
    }
    TFrame frame;
    // Each trace adds a line of legend and pushes the plot down: two traces give 22 + 32 + 6 = 60
    // pixels.
    const int top = kTitle + kLegendLine * static_cast<int>(traces.size()) + 6;
    frame.Area = QRectF(widget.adjusted(kLeft, top, -kRight, -kBottom));
    std::tie(frame.TauFrom, frame.TauTo) = Decades(tauLow, tauHigh);
    std::tie(frame.DevFrom, frame.DevTo) = Decades(low, high);
    return frame;
}

// A line at every whole value of the decades From to To, labelled at each power of ten.
std::vector<TGridLine> DecadeLines(double From, double To) {
    const QPen major(QColor(170, 170, 170), 1);
    const QPen minor(QColor(215, 215, 215), 1, Qt::DotLine);
    std::vector<TGridLine> lines;
    for (int e = static_cast<int>(From); e <= static_cast<int>(To); ++e) {
        // The last decade gets only its first line, as the others would lie beyond the plot. From
        // 0 to 1 this makes ten lines: 1 to 9, and 10.
        for (int k = 1; k <= 9 && (k == 1 || e < To); ++k) {
            const double share = (std::log10(k * std::pow(10.0, e)) - From) / (To - From);
            lines.push_back({share, k == 1 ? major : minor, k == 1 ? PowerOfTen(e) : QString()});
        }
    }
    return lines;
}

void DrawGrid(QPainter& painter, const TFrame& frame, const QColor& text) {
    DrawGridLines(painter, frame.Area, DecadeLines(frame.TauFrom, frame.TauTo),
                  DecadeLines(frame.DevFrom, frame.DevTo), {text, 0, text});
    painter.setPen(QPen(text, 1));
    painter.drawRect(frame.Area);
}

void DrawTrace(QPainter& painter, const TFrame& frame, const TAllanTrace& trace) {
    if (trace.Points.empty()) {
        return;
    }
    QPolygonF line;
    for (const TAllanBar& bar : trace.Points) {
        line.append(frame.At(bar.TauSeconds, bar.Deviation));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(trace.Colour, 1.5));
    painter.drawPolyline(line);
    for (const TAllanBar& bar : trace.Points) {
        const QPointF low = frame.At(bar.TauSeconds, bar.Low);
        const QPointF high = frame.At(bar.TauSeconds, bar.High);
        painter.drawLine(low, high);
        painter.drawLine(low - QPointF(4, 0), low + QPointF(4, 0));
        painter.drawLine(high - QPointF(4, 0), high + QPointF(4, 0));
    }
    // The points come last, over the line and the bars, so that neither crosses them.
    painter.setBrush(trace.Colour);
    for (const TAllanBar& bar : trace.Points) {
        painter.drawEllipse(frame.At(bar.TauSeconds, bar.Deviation), 3.0, 3.0);
    }
}

// Above the plot, so that it hides no point.
void DrawLegend(QPainter& painter, const TFrame& frame, const std::vector<TAllanTrace>& traces,
                const QColor& text) {
    double y = kTitle;
    for (const TAllanTrace& trace : traces) {
        painter.fillRect(QRectF(frame.Area.left(), y + 3, 10, 10), trace.Colour);
        painter.setPen(text);
        painter.drawText(QRectF(frame.Area.left() + 16, y, frame.Area.width() - 16, kLegendLine),
                         Qt::AlignLeft | Qt::AlignVCenter, trace.Name);
        y += kLegendLine;
    }
}

}  // namespace

// The chi-square distribution function at x is LowerGamma(k / 2, x / 2), which rises with x, so
// its inverse can be found by bisection. P lies between 0 and 1.
double ChiSquareQuantile(double P, double DegreesOfFreedom) {
    const double a = DegreesOfFreedom / 2.0;
    double low = 0.0;
    double high = std::max(1.0, DegreesOfFreedom);
    // Doubles the upper end until it encloses the answer. For P = 0.975 and 2 degrees it goes 2,
    // 4, 8, and the bisection then closes in on 7.378.
    while (LowerGamma(a, high / 2.0) < P) {
        high *= 2.0;
    }
    for (int step = 0; step < 200 && high - low > high * 1e-14; ++step) {
        const double middle = (low + high) / 2.0;
        (LowerGamma(a, middle / 2.0) < P ? low : high) = middle;
    }
    return (low + high) / 2.0;
}

// The formula for white frequency noise (Howe, Allan and Barnes), in N phase points: a run
// of readings with one gap or none gives Terms + 2 Tau of them.
double AllanDegreesOfFreedom(int TauSeconds, std::size_t Terms) {
    const double m = TauSeconds;
    // For a tau of 1 s and 8 terms, n is 10, and the result is (13.5 - 1.6) * 4 / 9, about 5.3.
    // The tau must not be zero, as the formula divides by it.
    const double n = static_cast<double>(Terms) + 2.0 * m;
    return (3.0 * (n - 1.0) / (2.0 * m) - 2.0 * (n - 2.0) / n) * 4.0 * m * m / (4.0 * m * m + 5.0);
}

TAllanBar AllanBarOf(const measure::TAllanPoint& Point, double Scale) {
    const double edf = AllanDegreesOfFreedom(Point.TauSeconds, Point.Terms);
    const double deviation = Point.DeviationHz * Scale;
    // The larger quantile gives the lower end and the smaller one the upper, as each stands in the
    // denominator. The bar is lopsided when there are few degrees of freedom: with 2 it reaches
    // from 0.52 to 6.28 times the deviation.
    const double tail = (1.0 - kConfidence) / 2.0;
    return {static_cast<double>(Point.TauSeconds), deviation,
            deviation * std::sqrt(edf / ChiSquareQuantile(1.0 - tail, edf)),
            deviation * std::sqrt(edf / ChiSquareQuantile(tail, edf))};
}

TAllanPlot::TAllanPlot(QWidget* parent) : QWidget(parent) {
    setObjectName("AllanPlot");
    setFont(SansFont(11));
}

void TAllanPlot::SetTraces(std::vector<TAllanTrace> Traces) {
    for (TAllanTrace& trace : Traces) {
        // Written as a negation so that a NaN is dropped too. Zero has no place on a logarithmic
        // axis.
        std::erase_if(trace.Points, [](const TAllanBar& bar) { return !(bar.Deviation > 0.0); });
    }
    // Done after the points are filtered, so that a trace left with none takes no line in the
    // legend and an empty list really means nothing to draw.
    std::erase_if(Traces, [](const TAllanTrace& trace) { return trace.Points.empty(); });
    FTraces = std::move(Traces);
    update();
}

void TAllanPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());
    const QColor text = palette().color(QPalette::Text);
    painter.setPen(text);
    painter.drawText(QRect(0, 4, width(), 18), Qt::AlignHCenter,
                     "Allan deviation with its 95 % interval");
    // Has to leave before FrameFor, which cannot make a scale without points.
    if (FTraces.empty()) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         "No Allan deviation yet: it needs two seconds of steady readings.");
        return;
    }
    const TFrame frame = FrameFor(FTraces, rect());
    DrawGrid(painter, frame, text);
    painter.setPen(text);
    painter.drawText(QRectF(frame.Area.left(), height() - 18, frame.Area.width(), 16),
                     Qt::AlignHCenter, "averaging time τ (s)");
    painter.save();
    // Moves the origin to the middle of the axis and turns it, so that the text, centred on the
    // origin, reads upwards. The restore below brings back upright coordinates for the rest.
    painter.translate(12, frame.Area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-80, -8, 160, 16), Qt::AlignCenter, "σy(τ), fractional");
    painter.restore();
    // Six pixels wider than the plot, as a point on its edge reaches 3 pixels out and the end of a
    // bar 4.
    painter.setClipRect(frame.Area.adjusted(-6, -6, 6, 6));
    for (const TAllanTrace& trace : FTraces) {
        DrawTrace(painter, frame, trace);
    }
    // The legend stands above the plot and would be cut off by the clip.
    painter.setClipping(false);
    DrawLegend(painter, frame, FTraces, text);
}

}  // namespace kolebnik::ui
