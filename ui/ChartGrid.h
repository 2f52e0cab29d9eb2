#pragma once
// The grid of a chart with its scales' labels, as the line charts and the Allan deviation plot
// draw it: lines across the plot, and beside each labelled one, outside the plot, a tick and
// the label.

#include <QColor>
#include <QPen>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace kolebnik::ui {

// Where a line of the grid crosses its scale: Share of the way from the plot's left (a
// vertical line) or its bottom (a horizontal one); its pen, and the scale's label there
// (empty: none, and no tick).
struct TGridLine {
    double Share = 0.0;
    QPen Pen;
    QString Label;
};

struct TScaleLook {
    QColor LabelColour;
    int TickLength = 0;  // 0: labels without ticks
    QColor TickColour;
};

// Between a label and its tick (or the plot, without ticks), in pixels.
constexpr int kLabelGap = 2;

// The vertical lines' labels go below the plot, the horizontal ones' left of it, in the
// painter's font.
void DrawGridLines(QPainter& Painter, const QRectF& Plot, const std::vector<TGridLine>& Vertical,
                   const std::vector<TGridLine>& Horizontal, const TScaleLook& Look);

}  // namespace kolebnik::ui
