/*
 * Keeps a copy of one run of 16-bit values and paints it as a line over a grid. Replace stores the
 * values and asks for a repaint, which Qt delivers later through paintEvent. Background, grid and
 * trace are drawn in that order, from the stored copy alone, so an uncovered or resized widget
 * repaints without new data.
 */
#include "ui/ScopeView.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace kolebnik::ui {
namespace {

constexpr double kFullScale = 32000.0;
const QColor kAxisGrey(160, 160, 160);
const QColor kGridGrey(210, 210, 210);

}  // namespace

TScopeView::TScopeView(QWidget* parent, const QString& name, QColor TraceColour,
                       QMargins PlotMargins)
    : QWidget(parent), FTraceColour(TraceColour), FPlotMargins(PlotMargins) {
    setObjectName(name);
    // Qt no longer clears the widget before painting, so paintEvent must fill all of it, margins
    // included.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TScopeView::Replace(std::span<const std::int16_t> Values) {
    if (std::ranges::equal(Values, FShown)) {
        return;
    }
    FShown.assign(Values.begin(), Values.end());
    update();
    emit TraceReplaced();
}

QRectF TScopeView::PlotArea() const {
    // One less at the right and bottom, so border lines fall on the last pixels inside: a width of
    // 100 ends at 99.
    return QRectF(rect().marginsRemoved(FPlotMargins)).adjusted(0, 0, -1, -1);
}

void TScopeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRectF plot = PlotArea();
    DrawGrid(painter, plot);
    DrawTrace(painter, plot);
}

// Grid lines at both ends and the middle of each scale; the axes at the left and the bottom.
void TScopeView::DrawGrid(QPainter& painter, const QRectF& plot) const {
    painter.setPen(kGridGrey);
    const QPointF centre = plot.center();
    painter.drawLine(QPointF(plot.left(), centre.y()), QPointF(plot.right(), centre.y()));
    painter.drawLine(QPointF(centre.x(), plot.top()), QPointF(centre.x(), plot.bottom()));
    painter.drawLine(plot.topLeft(), plot.topRight());
    painter.drawLine(plot.topRight(), plot.bottomRight());
    painter.setPen(kAxisGrey);
    painter.drawLine(plot.topLeft(), plot.bottomLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
}

void TScopeView::DrawTrace(QPainter& painter, const QRectF& plot) const {
    if (FShown.empty()) {
        return;
    }
    // A single point divides by 1, not 0. With 5 points last is 4, and point 2 lands halfway.
    const double last = FShown.size() > 1 ? static_cast<double>(FShown.size() - 1) : 1.0;
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(FShown.size()));
    for (std::size_t e = 0; e < FShown.size(); ++e) {
        // -32768 gives -1.024 and is held at -1, the bottom edge.
        const double y = std::clamp(FShown[e] / kFullScale, -1.0, 1.0);
        line.append(QPointF(plot.left() + plot.width() * static_cast<double>(e) / last,
                            plot.center().y() - y * plot.height() / 2));
    }
    painter.setClipRect(plot.adjusted(0, 0, 1, 1));
    painter.setPen(FTraceColour);
    painter.drawPolyline(line);
}

}  // namespace kolebnik::ui
