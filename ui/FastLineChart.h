#pragma once
// A chart with one line series, a fixed vertical axis and a horizontal axis that follows the
// number of points. A whole trace is replaced at once.

#include <QChartView>
#include <QColor>
#include <QLineSeries>
#include <QString>
#include <QValueAxis>
#include <cstdint>
#include <span>
#include <vector>

namespace kolebnik::ui {

struct TChartLook {
    QString Title;  // empty: no title
    QColor SeriesColour;
    bool AxisLabels = true;  // false: the axes show neither labels nor ticks
    QMargins Margins;        // around the plot area
};

class TFastLineChart : public QChartView {
    Q_OBJECT
  public:
    TFastLineChart(QWidget* parent, const QString& name, const QString& seriesName,
                   const TChartLook& look);

    // Point e is (e, Values[e]); the horizontal axis spans the points. Values
    // equal to those shown change nothing, so the chart is not drawn again.
    // UI thread.
    void Replace(std::span<const std::int16_t> Values);

    QLineSeries* Series() const { return FSeries; }
    QValueAxis* AxisX() const { return FAxisX; }
    QValueAxis* AxisY() const { return FAxisY; }

  private:
    QLineSeries* FSeries;
    QValueAxis* FAxisX;
    QValueAxis* FAxisY;
    std::vector<std::int16_t> FShown;
};

}  // namespace kolebnik::ui
