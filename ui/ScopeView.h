#pragma once
// The measuring panel's small oscilloscope: one trace on a fixed vertical scale from -32000 to
// 32000, its horizontal scale spanning the trace's points, white with a grey grid. It paints
// itself: a chart scene with its items, shapes and layout would cost more to redraw twice a
// second than everything else the compact window draws.

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <cstdint>
#include <span>
#include <vector>

namespace kolebnik::ui {

class TScopeView : public QWidget {
    Q_OBJECT
  public:
    TScopeView(QWidget* parent, const QString& name, QColor TraceColour, QMargins PlotMargins);

    // Point e is (e, Values[e]). Values equal to those shown change nothing, so the scope is not
    // painted again. UI thread.
    void Replace(std::span<const std::int16_t> Values);
    std::span<const std::int16_t> Trace() const { return FShown; }

  signals:
    void TraceReplaced();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRectF PlotArea() const;
    void DrawGrid(QPainter& painter, const QRectF& plot) const;
    void DrawTrace(QPainter& painter, const QRectF& plot) const;

    QColor FTraceColour;
    QMargins FPlotMargins;
    std::vector<std::int16_t> FShown;
};

}  // namespace kolebnik::ui
