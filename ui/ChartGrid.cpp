/*
 * Turns each line's share of a scale into a position in the plot, draws the line across, and hands
 * a labelled one to DrawMark for its tick and text outside the plot. The vertical lines come
 * first, so the horizontal ones lie over them where they cross.
 */
#include "ui/ChartGrid.h"

#include <QFontMetricsF>
#include <QPainter>

namespace kolebnik::ui {
namespace {

// Wide enough for any label of a scale.
constexpr double kLabelRoom = 200.0;

// A line's tick, from the plot's edge At outwards to End, and its label in Room.
void DrawMark(QPainter& Painter, const TScaleLook& Look, QPointF At, QPointF End,
              const QRectF& Room, int Flags, const QString& Label) {
    if (Look.TickLength > 0) {
        Painter.setPen(Look.TickColour);
        Painter.drawLine(At, End);
    }
    Painter.setPen(Look.LabelColour);
    Painter.drawText(Room, Flags, Label);
}

}  // namespace

void DrawGridLines(QPainter& Painter, const QRectF& Plot, const std::vector<TGridLine>& Vertical,
                   const std::vector<TGridLine>& Horizontal, const TScaleLook& Look) {
    const double height = QFontMetricsF(Painter.font()).height();
    // With ticks of 3 pixels the labels begin 5 pixels from the plot.
    const double outside = Look.TickLength + kLabelGap;
    for (const TGridLine& line : Vertical) {
        const double x = Plot.left() + Plot.width() * line.Share;
        // Set anew for each line, because DrawMark leaves the painter with the label's pen.
        Painter.setPen(line.Pen);
        Painter.drawLine(QPointF(x, Plot.top()), QPointF(x, Plot.bottom()));
        if (!line.Label.isEmpty()) {
            DrawMark(Painter, Look, QPointF(x, Plot.bottom()),
                     QPointF(x, Plot.bottom() + Look.TickLength),
                     QRectF(x - kLabelRoom / 2, Plot.bottom() + outside, kLabelRoom, height),
                     Qt::AlignHCenter | Qt::AlignTop, line.Label);
        }
    }
    for (const TGridLine& line : Horizontal) {
        // Painter coordinates grow downwards, so the share is taken off the bottom: with the
        // bottom at 210 and a height of 200, a share of 0.25 lies at 160.
        const double y = Plot.bottom() - Plot.height() * line.Share;
        Painter.setPen(line.Pen);
        Painter.drawLine(QPointF(Plot.left(), y), QPointF(Plot.right(), y));
        if (!line.Label.isEmpty()) {
            DrawMark(Painter, Look, QPointF(Plot.left(), y),
                     QPointF(Plot.left() - Look.TickLength, y),
                     QRectF(Plot.left() - outside - kLabelRoom, y - height / 2, kLabelRoom, height),
                     Qt::AlignRight | Qt::AlignVCenter, line.Label);
        }
    }
}

}  // namespace kolebnik::ui
