#pragma once
// The Allan deviation as frequency-stability tools draw it: the fractional deviation against
// the averaging time on log-log axes, one trace per series, each point with the 95 % interval
// that its number of terms allows.

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <vector>

#include "measure/RunStatistics.h"

namespace kolebnik::ui {

// One point of a trace, fractional (the deviation over the mean frequency): Low <= Deviation
// <= High, the 95 % interval.
struct TAllanBar {
    double TauSeconds = 0.0;
    double Deviation = 0.0;
    double Low = 0.0;
    double High = 0.0;
};

struct TAllanTrace {
    QString Name;
    QColor Colour;
    std::vector<TAllanBar> Points;
};

// The point in fractional terms (its deviation times Scale) with its interval, from the
// equivalent degrees of freedom of an overlapping deviation of that many terms under white
// frequency noise, the noise of readings that are independent from second to second.
TAllanBar AllanBarOf(const measure::TAllanPoint& Point, double Scale);
// The equivalent degrees of freedom of an overlapping Allan deviation at TauSeconds (in
// readings) over Terms second differences.
double AllanDegreesOfFreedom(int TauSeconds, std::size_t Terms);
// The P quantile of the chi-square distribution of DegreesOfFreedom (> 0, not necessarily
// whole); 0 < P < 1.
double ChiSquareQuantile(double P, double DegreesOfFreedom);

class TAllanPlot : public QWidget {
    Q_OBJECT
  public:
    explicit TAllanPlot(QWidget* parent = nullptr);

    // Points whose deviation is 0 (a run of equal readings) have no place on a log scale and
    // are left out. UI thread.
    void SetTraces(std::vector<TAllanTrace> Traces);
    const std::vector<TAllanTrace>& Traces() const { return FTraces; }

    QSize sizeHint() const override { return {420, 300}; }
    QSize minimumSizeHint() const override { return {240, 180}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<TAllanTrace> FTraces;
};

}  // namespace kolebnik::ui
