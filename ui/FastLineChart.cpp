/*
 * Draws one trace of 16-bit samples over a grid with a fixed vertical scale and a horizontal one
 * that follows the number of samples. Replace stores the samples and asks for a repaint;
 * paintEvent then works out the plot area once and draws the title, the grid and the trace into
 * it, each over the one before. LastX ties the parts together: the labels, the room kept for them
 * and the trace's horizontal steps all rest on it.
 */
#include "ui/FastLineChart.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/ChartGrid.h"
#include "ui/Fonts.h"

namespace kolebnik::ui {
namespace {

// The level at the top and bottom edges of the plot; samples can go beyond it, up to 32767 and
// down to -32768, and DrawTrace limits them.
constexpr double kFullScale = 32000.0;
constexpr double kFirstLastX = 100.0;
// Labelled scales are divided in four, bare ones in two.
constexpr int kLabelledDivisions = 4;
constexpr int kBareDivisions = 2;
constexpr int kTickLength = 3;
// The chart keeps its white background on every desktop: grey axes and grid.
const QColor kAxisGrey(160, 160, 160);
const QColor kGridGrey(210, 210, 210);
const QColor kLabelGrey(90, 90, 90);

QFont LabelFont() {
    return SansFont(9);
}

QFont TitleFont() {
    return SansFont(11);
}

QString ScaleLabel(double Value) {
    return QString::number(std::lround(Value));
}

}  // namespace

TFastLineChart::TFastLineChart(QWidget* parent, const QString& name, const TChartLook& look)
    : QWidget(parent), FLook(look) {
    setObjectName(name);
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFastLineChart::Replace(std::span<const std::int16_t> Values) {
    // An unchanged trace costs no repaint and sends no TraceReplaced.
    if (std::ranges::equal(Values, FShown)) {
        return;
    }
    FShown.assign(Values.begin(), Values.end());
    update();
    emit TraceReplaced();
}

double TFastLineChart::LastX() const {
    if (FShown.empty()) {
        return kFirstLastX;
    }
    // The index of the last sample, 255 for 256 samples. A single sample gives 1 instead of 0,
    // since DrawTrace divides by this.
    return FShown.size() > 1 ? static_cast<double>(FShown.size() - 1) : 1.0;
}

// Inside the margins, below the title, right of the vertical scale's widest label and above
// the horizontal one's.
QRectF TFastLineChart::PlotArea() const {
    // One pixel less at the right and the bottom, so that lines drawn exactly on those edges still
    // fall inside the margins.
    QRectF plot = QRectF(rect().marginsRemoved(FLook.Margins)).adjusted(0, 0, -1, -1);
    if (!FLook.Title.isEmpty()) {
        plot.setTop(plot.top() + QFontMetrics(TitleFont()).height() + 2);
    }
    if (FLook.AxisLabels) {
        const QFontMetrics metrics(LabelFont());
        // Both ends are measured, as the minus sign normally makes the lower one wider.
        const int widest = std::max(metrics.horizontalAdvance(ScaleLabel(-kFullScale)),
                                    metrics.horizontalAdvance(ScaleLabel(kFullScale)));
        plot.setLeft(plot.left() + widest + kTickLength + kLabelGap);
        plot.setBottom(plot.bottom() - metrics.height() - kTickLength - kLabelGap);
        // room for half of the last horizontal label
        plot.setRight(plot.right() - metrics.horizontalAdvance(ScaleLabel(LastX())) / 2.0);
    }
    return plot;
}

void TFastLineChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRectF plot = PlotArea();
    DrawTitle(painter);
    DrawGrid(painter, plot);
    DrawTrace(painter, plot);
}

void TFastLineChart::DrawTitle(QPainter& painter) const {
    if (FLook.Title.isEmpty()) {
        return;
    }
    painter.setFont(TitleFont());
    painter.setPen(Qt::black);
    painter.drawText(rect().marginsRemoved(FLook.Margins), Qt::AlignHCenter | Qt::AlignTop,
                     FLook.Title);
}

// Grid lines at the divisions of both scales, the axes at the left and the bottom, and with
// labels each division's value beside its tick.
void TFastLineChart::DrawGrid(QPainter& painter, const QRectF& plot) const {
    const int divisions = FLook.AxisLabels ? kLabelledDivisions : kBareDivisions;
    std::vector<TGridLine> across;
    std::vector<TGridLine> up;
    for (int d = 0; d <= divisions; ++d) {
        const double share = static_cast<double>(d) / divisions;
        const QPen pen(d == 0 ? kAxisGrey : kGridGrey);
        // Labels are rounded to whole numbers: 256 samples in four divisions give 0, 64, 128, 191
        // and 255.
        across.push_back({share, pen, FLook.AxisLabels ? ScaleLabel(LastX() * share) : QString()});
        // The vertical scale runs from minus to plus full scale: -32000, -16000, 0, 16000 and
        // 32000.
        up.push_back(
            {share, pen,
             FLook.AxisLabels ? ScaleLabel(-kFullScale + 2 * kFullScale * share) : QString()});
    }
    painter.setFont(LabelFont());
    DrawGridLines(painter, plot, across, up, {kLabelGrey, kTickLength, kAxisGrey});
    painter.setPen(kAxisGrey);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
}

void TFastLineChart::DrawTrace(QPainter& painter, const QRectF& plot) const {
    const double last = LastX();
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(FShown.size()));
    for (std::size_t e = 0; e < FShown.size(); ++e) {
        // Zero lies on the plot's centre line and full scale half its height away: 16000 gives
        // 0.5, which is 50 pixels above the centre of a plot 200 high. -32768 would give -1.024
        // and is held at -1.
        const double level = std::clamp(FShown[e] / kFullScale, -1.0, 1.0);
        line.append(QPointF(plot.left() + plot.width() * static_cast<double>(e) / last,
                            plot.center().y() - level * plot.height() / 2));
    }
    // The clip reaches one pixel further, or a trace running along the right or bottom edge would
    // be cut off. It stays set on the painter, so whatever is drawn after the trace is clipped
    // too.
    painter.setClipRect(plot.adjusted(0, 0, 1, 1));
    painter.setPen(FLook.TraceColour);
    painter.drawPolyline(line);
}

}  // namespace kolebnik::ui
