#include "ui/FastLineChart.h"

#include <QGraphicsLayout>
#include <QList>
#include <QPointF>
#include <algorithm>

#include "ui/Colours.h"
#include "ui/Fonts.h"

namespace kolebnik::ui {
namespace {

constexpr double kFullScale = 32000.0;
// Until the first trace: the raw chart's 101 points.
constexpr double kFirstPoints = 100.0;
// The charts keep their white background on every desktop: grey axes and grid.
const QColor kAxisGrey(160, 160, 160);
const QColor kGridGrey(210, 210, 210);

void StyleAxis(QValueAxis& axis, bool labels) {
    axis.setLabelsVisible(labels);
    axis.setLabelsFont(SansFont(9));
    axis.setLabelFormat("%d");
    axis.setGridLineColor(kGridGrey);
    axis.setLinePenColor(kAxisGrey);
    if (!labels) {
        axis.setTickCount(3);
    }
}

}  // namespace

TFastLineChart::TFastLineChart(QWidget* parent, const QString& name, const QString& seriesName,
                               const TChartLook& look)
    : QChartView(parent), FSeries(new QLineSeries), FAxisX(new QValueAxis), FAxisY(new QValueAxis) {
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing, false);

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setMargins(look.Margins);
    chart->setTitle(look.Title);
    chart->setTitleFont(SansFont(11));

    FSeries->setObjectName(seriesName);
    QPen pen(look.SeriesColour);
    pen.setWidth(1);
    FSeries->setPen(pen);
    chart->addSeries(FSeries);

    StyleAxis(*FAxisX, look.AxisLabels);
    StyleAxis(*FAxisY, look.AxisLabels);
    FAxisY->setRange(-kFullScale, kFullScale);
    FAxisX->setRange(0, kFirstPoints);
    chart->addAxis(FAxisX, Qt::AlignBottom);
    chart->addAxis(FAxisY, Qt::AlignLeft);
    FSeries->attachAxis(FAxisX);
    FSeries->attachAxis(FAxisY);
    setChart(chart);
}

void TFastLineChart::Replace(std::span<const std::int16_t> Values) {
    if (std::ranges::equal(Values, FShown)) {
        return;
    }
    FShown.assign(Values.begin(), Values.end());
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(Values.size()));
    for (std::size_t e = 0; e < Values.size(); ++e) {
        points.append(QPointF(static_cast<double>(e), Values[e]));
    }
    FSeries->replace(points);
    const double last = Values.size() > 1 ? static_cast<double>(Values.size() - 1) : 1.0;
    FAxisX->setRange(0, last);
}

}  // namespace kolebnik::ui
