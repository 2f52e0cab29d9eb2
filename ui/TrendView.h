#pragma once
// The trend and spectrum view: the fine reading over the last ten minutes with its
// uncertainty band and, while readings come through a reference tone, the card clock's offset
// that the reference shows (the card warming up), the run's statistics in words and as an
// Allan deviation plot, and the spectrum of the
// last window with the measured tone and any second tone marked. It keeps what it is given whether
// shown or not, but draws only while it is shown and not paused.

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "measure/FineEstimator.h"
#include "measure/RunStatistics.h"
#include "ui/AllanPlot.h"

class QAreaSeries;
class QChartView;
class QLineSeries;
class QLogValueAxis;
class QScatterSeries;
class QTabWidget;
class QValueAxis;

namespace kolebnik::ui {

struct TTrendPoint {
    double Seconds = 0.0;  // since the run started
    double FrequencyHz = 0.0;
    double UncertaintyHz = 0.0;
};

// The card clock's offset that a reference tone showed in one second.
struct TClockPoint {
    double Seconds = 0.0;
    double Ppm = 0.0;
};

// What the spectrum chart shows of one window.
struct TSpectrumShot {
    std::vector<QPointF> Power;  // (Hz, dB), thinned out for drawing
    std::optional<QPointF> Tone;
    std::optional<QPointF> SecondTone;
    QString Status;
};

class TTrendView : public QWidget {
    Q_OBJECT
  public:
    // The last ten minutes are shown.
    static constexpr double KeptSeconds = 600.0;

    explicit TTrendView(QWidget* parent = nullptr);

    // One fine reading per second of sound. A second without an ok reading is a gap: it is
    // missing from the plot and from the statistics. UI thread, as all of this.
    void AddReading(double Seconds, const TFineResult& Result);

    // The spectrum of the last window: BinHz apart, in dB; the measured tone and a second tone
    // when the estimator found them; the status in words.
    void SetSpectrum(double BinHz, std::span<const float> PowerDb, std::optional<double> ToneHz,
                     std::optional<double> SecondToneHz, const QString& Status);

    // Forgets the trend and the statistics: a new run starts.
    void Clear();

    const std::deque<TTrendPoint>& Points() const { return FPoints; }
    const std::deque<TClockPoint>& ClockPoints() const { return FClock; }
    measure::TRunSummary Summary() const { return FStatistics.Summary(); }
    // Draws now what has come in, as the view's timer does while the view is shown.
    void Redraw();

  signals:
    // The view was opened or closed.
    void Shown(bool Visible);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void DrawTrend();
    void DrawClock();
    void ShowTimeUpTo(double Last);
    void DrawSpectrum();
    void DrawStatistics();
    std::vector<TAllanTrace> AllanTraces(const measure::TRunSummary& Readings) const;
    void Forget(double Now);

    std::deque<TTrendPoint> FPoints;
    std::deque<TClockPoint> FClock;
    measure::TRunStatistics FStatistics;
    // The card clock's offset in ppm, a second at a time, while readings come through a
    // reference.
    measure::TRunStatistics FClockStatistics;
    bool FThroughReference = false;
    std::optional<TSpectrumShot> FSpectrum;
    bool FDirty = false;

    QChartView* FTrendChart;
    QLineSeries* FReading;
    QLineSeries* FUpper;
    QLineSeries* FLower;
    QAreaSeries* FBand;
    QValueAxis* FTimeAxis;
    QValueAxis* FFrequencyAxis;
    QLineSeries* FClockSeries;
    QValueAxis* FClockAxis;

    QChartView* FSpectrumChart;
    QLineSeries* FPower;
    QScatterSeries* FTone;
    QScatterSeries* FSecondTone;
    QLogValueAxis* FSpectrumFrequencyAxis;
    QValueAxis* FLevelAxis;

    QLabel* FStatisticsText;
    QTabWidget* FPictures;
    TAllanPlot* FAllan;
    QPushButton* FPause;
    QTimer FRedrawTimer;
};

// Thins a spectrum out to at most about Points (Hz, dB) pairs on a logarithmic frequency
// scale from 10 Hz up, keeping each stretch's highest level so that no peak is lost.
std::vector<QPointF> ThinnedSpectrum(double BinHz, std::span<const float> PowerDb, int Points);

}  // namespace kolebnik::ui
