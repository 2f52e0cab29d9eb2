#pragma once
// A chart of one trace on a fixed vertical scale from -32000 to 32000, its horizontal scale
// spanning the trace's points, white with a grey grid, optionally with a title and labelled
// scales. It paints itself: a chart scene, with its items, shapes and layout, cost more to
// build at start-up and to redraw twice a second than everything else the window draws.

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <span>
#include <vector>

class QPainter;

namespace kolebnik::ui {

struct TChartLook {
    QString Title;  // empty: no title
    QColor TraceColour;
    bool AxisLabels = true;  // false: the scales have neither labels nor ticks
    QMargins Margins;        // around the plot area and its labels
};

class TFastLineChart : public QWidget {
    Q_OBJECT
  public:
    TFastLineChart(QWidget* parent, const QString& name, const TChartLook& look);

    // Point e is (e, Values[e]). Values equal to those shown change nothing, so the chart is
    // not painted again. UI thread.
    void Replace(std::span<const std::int16_t> Values);
    std::span<const std::int16_t> Trace() const { return FShown; }

  signals:
    void TraceReplaced();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The horizontal scale's end: the last point, or the raw chart's 101 points before the
    // first trace.
    double LastX() const;
    QRectF PlotArea() const;
    void DrawTitle(QPainter& painter) const;
    void DrawGrid(QPainter& painter, const QRectF& plot) const;
    void DrawTrace(QPainter& painter, const QRectF& plot) const;

    TChartLook FLook;
    std::vector<std::int16_t> FShown;
};

}  // namespace kolebnik::ui
