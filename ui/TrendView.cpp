/*
 * Collects fine readings, clock offsets and spectra as they arrive and draws them on a timer, so
 * that arrival and painting are separate. AddReading, SetSpectrum and Clear change the stored data
 * and set FDirty; Redraw draws all the pictures and clears the flag, but only while the view is
 * visible and not paused. Points older than KeptSeconds are dropped from the traces, while the
 * statistics run on until Clear. A zoomed chart gets new data but keeps its axes, so the section
 * the user chose stays put.
 */
#include "ui/TrendView.h"

#include <QAreaSeries>
#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QScatterSeries>
#include <QTabWidget>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "measure/FineRun.h"
#include "measure/RunReport.h"
#include "ui/Fonts.h"
#include "ui/ScreenFit.h"

namespace kolebnik::ui {
namespace {

constexpr double kLowestHz = 10.0;
constexpr int kSpectrumPoints = 1500;
constexpr int kRedrawMilliseconds = 500;

QChartView* NewChartView(QWidget* parent, const char* name, const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setTitleFont(SansFont(12));
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    // Drag a rectangle to zoom in, right-click to zoom out.
    view->setRubberBand(QChartView::RectangleRubberBand);
    return view;
}

// The chart owns the series from addSeries on. Axes can be attached only after this, since Qt
// wants series and axis in the same chart.
template <typename Series>
Series* NewSeries(QChart* chart, const char* name, const QString& label) {
    auto* series = new Series;
    series->setObjectName(name);
    series->setName(label);
    chart->addSeries(series);
    return series;
}

void Attach(QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    series->attachAxis(x);
    series->attachAxis(y);
}

// Labels with as many decimals as a fifth of the span needs, so neighbouring ticks differ.
QString LabelFormatFor(double span) {
    // A span of 0.02 has a fifth of 0.004, whose logarithm rounds down to -3, which gives 4
    // decimals; a span of 50 gives 0. A span of zero or less has no logarithm to go by and takes
    // 6.
    const int decimals =
        span > 0.0 ? std::clamp(1 - static_cast<int>(std::floor(std::log10(span / 5))), 0, 9) : 6;
    return QString("%.%1f").arg(decimals);
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

std::optional<QPointF> MarkAt(double BinHz, std::span<const float> PowerDb,
                              std::optional<double> Hz) {
    if (!Hz || BinHz <= 0.0 || PowerDb.empty()) {
        return std::nullopt;
    }
    // The mark stands at the tone's own frequency but at the level of the nearest bin: with bins
    // of 0.5 Hz, 1000.2 Hz takes its level from bin 2000. A tone past the end takes the last bin's
    // level.
    const auto bin = std::min<std::size_t>(static_cast<std::size_t>(std::lround(*Hz / BinHz)),
                                           PowerDb.size() - 1);
    return QPointF(*Hz, PowerDb[bin]);
}

QString ToneLabel(const char* what, const std::optional<QPointF>& mark) {
    return mark ? QString("%1 %2 Hz").arg(what).arg(mark->x(), 0, 'f', 2) : QString(what);
}

std::vector<TAllanBar> AllanBars(const std::vector<measure::TAllanPoint>& points, double scale) {
    std::vector<TAllanBar> bars;
    for (const measure::TAllanPoint& point : points) {
        bars.push_back(AllanBarOf(point, scale));
    }
    return bars;
}

}  // namespace

// Cuts the spectrum down to about Points points spaced evenly on a logarithmic scale, keeping the
// strongest bin of each bucket so that a narrow peak is not lost. At low frequencies, where a
// bucket is narrower than a bin, each bin stays as it is. Unusable input gives an empty list.
std::vector<QPointF> ThinnedSpectrum(double BinHz, std::span<const float> PowerDb, int Points) {
    std::vector<QPointF> thinned;
    if (BinHz <= 0.0 || PowerDb.size() < 2 || Points < 1) {
        return thinned;
    }
    const double highest = BinHz * static_cast<double>(PowerDb.size() - 1);
    // For 24000 Hz and 1500 points the step is ln(2400) / 1500, about 0.0052, so a bucket near
    // 1000 Hz is some 5 Hz wide. The lower limit on the highest frequency keeps the step above
    // zero for a spectrum that ends below 10 Hz.
    const double step = std::log(std::max(highest, kLowestHz * 2) / kLowestHz) / Points;
    long bucket = -1;
    // Bin 0 is 0 Hz, which has no logarithm.
    for (std::size_t k = 1; k < PowerDb.size(); ++k) {
        const double hz = BinHz * static_cast<double>(k);
        if (hz < kLowestHz) {
            continue;
        }
        const long here = std::lround(std::floor(std::log(hz / kLowestHz) / step));
        // The frequency only rises, so a bucket once left does not come back: comparing with the
        // last point is enough, and the result stays in order of frequency.
        if (here != bucket) {
            thinned.emplace_back(hz, PowerDb[k]);
            bucket = here;
        } else if (PowerDb[k] > thinned.back().y()) {
            thinned.back() = QPointF(hz, PowerDb[k]);
        }
    }
    return thinned;
}

TTrendView::TTrendView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TrendView");
    setWindowTitle("Trend");
    // Charts too small to read help nobody: on a small screen the view scrolls to them.
    QWidget* content = ScrolledContent(this);
    content->setMinimumHeight(560);

    FTrendChart = NewChartView(this, "TrendChart", "Fine reading, last 10 minutes");
    QChart* trend = FTrendChart->chart();
    FReading = NewSeries<QLineSeries>(trend, "TrendReading", "reading");
    // The two edges are not added to the chart themselves; the area series draws between them, and
    // DrawTrend moves the band by replacing their points.
    FUpper = new QLineSeries(this);
    FLower = new QLineSeries(this);
    FBand = new QAreaSeries(FUpper, FLower);
    FBand->setObjectName("TrendBand");
    FBand->setName("95 % uncertainty");
    FBand->setColor(QColor(70, 130, 220, 70));
    FBand->setBorderColor(Qt::transparent);
    trend->addSeries(FBand);
    FTimeAxis = new QValueAxis;
    FTimeAxis->setTitleText("time since the start of the run (s)");
    FTimeAxis->setLabelFormat("%.0f");
    FFrequencyAxis = new QValueAxis;
    FFrequencyAxis->setTitleText("Hz");
    trend->addAxis(FTimeAxis, Qt::AlignBottom);
    trend->addAxis(FFrequencyAxis, Qt::AlignLeft);
    Attach(FReading, FTimeAxis, FFrequencyAxis);
    Attach(FBand, FTimeAxis, FFrequencyAxis);
    FClockSeries = NewSeries<QLineSeries>(trend, "TrendClock", "card's clock (right axis)");
    FClockSeries->setColor(QColor(220, 120, 0));
    // The offset shares the time axis but needs a vertical axis of its own, as ppm and Hz have
    // nothing in common in scale.
    FClockAxis = new QValueAxis;
    FClockAxis->setObjectName("TrendClockAxis");
    FClockAxis->setTitleText("card's clock offset (ppm)");
    trend->addAxis(FClockAxis, Qt::AlignRight);
    Attach(FClockSeries, FTimeAxis, FClockAxis);

    FSpectrumChart = NewChartView(this, "SpectrumChart", "Spectrum of the last window");
    QChart* spectrum = FSpectrumChart->chart();
    FPower = NewSeries<QLineSeries>(spectrum, "SpectrumPower", "spectrum");
    FTone = NewSeries<QScatterSeries>(spectrum, "DetectedTone", "tone");
    FTone->setMarkerSize(11);
    FTone->setColor(QColor(0, 150, 0));
    FSecondTone = NewSeries<QScatterSeries>(spectrum, "SecondTone", "second tone");
    FSecondTone->setMarkerSize(11);
    FSecondTone->setColor(QColor(220, 0, 0));
    FSpectrumFrequencyAxis = new QLogValueAxis;
    FSpectrumFrequencyAxis->setTitleText("Hz");
    FSpectrumFrequencyAxis->setLabelFormat("%g");
    FSpectrumFrequencyAxis->setMinorTickCount(8);
    // The ranges shown until the first spectrum arrives; DrawSpectrum then fits both axes. A
    // logarithmic axis cannot start at 0.
    FSpectrumFrequencyAxis->setRange(kLowestHz, 24000.0);
    FLevelAxis = new QValueAxis;
    FLevelAxis->setTitleText("dB");
    FLevelAxis->setLabelFormat("%.0f");
    FLevelAxis->setRange(-160.0, 0.0);
    spectrum->addAxis(FSpectrumFrequencyAxis, Qt::AlignBottom);
    spectrum->addAxis(FLevelAxis, Qt::AlignLeft);
    for (QAbstractSeries* series :
         {static_cast<QAbstractSeries*>(FPower), static_cast<QAbstractSeries*>(FTone),
          static_cast<QAbstractSeries*>(FSecondTone)}) {
        Attach(series, FSpectrumFrequencyAxis, FLevelAxis);
    }

    FStatisticsText = new QLabel(this);
    FStatisticsText->setObjectName("TrendStatistics");
    FStatisticsText->setFont(MonoFont(12));
    FStatisticsText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FStatisticsText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FStatisticsText->setMinimumWidth(360);
    FAllan = new TAllanPlot(this);
    FPictures = new QTabWidget(this);
    FPictures->setObjectName("TrendPictures");
    FPictures->addTab(FSpectrumChart, "Spectrum");
    FPictures->addTab(FAllan, "Allan deviation");

    FPause = NewButton(this, "TrendPause", "Pause");
    FPause->setCheckable(true);
    connect(FPause, &QPushButton::toggled, this, [this](bool paused) {
        FPause->setText(paused ? "Resume" : "Pause");
        // Data that came during the pause was stored and left FDirty set, so resuming shows it at
        // once.
        if (!paused) {
            Redraw();
        }
    });
    QPushButton* clear = NewButton(this, "TrendClear", "Clear");
    connect(clear, &QPushButton::clicked, this, &TTrendView::Clear);
    QPushButton* fit = NewButton(this, "TrendZoomReset", "Reset zoom");
    connect(fit, &QPushButton::clicked, this, [this] {
        FTrendChart->chart()->zoomReset();
        FSpectrumChart->chart()->zoomReset();
        // While a chart was zoomed its axes were not fitted to new data. Setting the flag makes
        // Redraw fit them now, even if nothing has arrived since the last drawing.
        FDirty = true;
        Redraw();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FPause);
    buttons->addWidget(clear);
    buttons->addWidget(fit);
    buttons->addStretch();
    buttons->addWidget(new QLabel("Drag to zoom, right-click to zoom out", this));
    auto* lower = new QHBoxLayout;
    lower->addWidget(FStatisticsText);
    lower->addWidget(FPictures, 1);
    auto* layout = new QVBoxLayout(content);
    layout->addLayout(buttons);
    layout->addWidget(FTrendChart, 3);
    layout->addLayout(lower, 2);
    FitOnScreen(this, QSize(900, 720));

    // Runs only while the view is shown: a hidden view would wake the program for nothing.
    FRedrawTimer.setInterval(kRedrawMilliseconds);
    connect(&FRedrawTimer, &QTimer::timeout, this, &TTrendView::Redraw);
    // Called directly because Redraw does nothing while the view is hidden, and the text should be
    // there before the first show.
    DrawStatistics();
}

// The statistics are given each result, whatever its status, while the trace takes only Ok ones
// that have a frequency. Seconds must not go backwards from call to call: Forget counts on the
// points being in order of time.
void TTrendView::AddReading(double Seconds, const TFineResult& Result) {
    measure::AddToRun(FStatistics, Result);
    if (Result.Status == TFineStatus::Ok && Result.HasFrequency()) {
        FPoints.push_back({Seconds, Result.FrequencyHz, Result.UncertaintyHz});
    }
    if (Result.Reference) {
        // Stays set until Clear, so a single reading through the reference is enough to change the
        // label of the run's Allan trace and add the clock's.
        FThroughReference = true;
        const TFineResult& heard = *Result.Reference->Reference;
        if (const std::optional<double> ppm = Result.Reference->Ppm) {
            FClock.push_back({Seconds, *ppm});
            // The reference tone's uncertainty relative to its frequency, in ppm like the offset:
            // 0.001 Hz at 10000 Hz is 0.1 ppm.
            FClockStatistics.AddReading(*ppm, heard.UncertaintyHz / heard.FrequencyHz * 1e6);
        } else {
            // A result without an offset is entered as a gap, not passed over, so the clock's
            // statistics learn of it.
            FClockStatistics.AddGap();
        }
    }
    Forget(Seconds);
    FDirty = true;
}

void TTrendView::SetSpectrum(double BinHz, std::span<const float> PowerDb,
                             std::optional<double> ToneHz, std::optional<double> SecondToneHz,
                             const QString& Status) {
    // The marks take their levels from the full spectrum, not the thinned one. What is drawn later
    // is copied out here, so PowerDb need not outlive the call. Only the latest spectrum is kept.
    FSpectrum =
        TSpectrumShot{ThinnedSpectrum(BinHz, PowerDb, kSpectrumPoints),
                      MarkAt(BinHz, PowerDb, ToneHz), MarkAt(BinHz, PowerDb, SecondToneHz), Status};
    FDirty = true;
}

// Starts the run afresh, traces and statistics alike; the last spectrum is not part of the run and
// stays.
void TTrendView::Clear() {
    FPoints.clear();
    FClock.clear();
    FStatistics.Clear();
    FClockStatistics.Clear();
    FThroughReference = false;
    FDirty = true;
    Redraw();
}

// Points lie oldest first, so each loop can stop at the first one young enough. Now is the time of
// the newest reading, not a clock's, so nothing is dropped while no readings come. The statistics
// are not touched.
void TTrendView::Forget(double Now) {
    while (!FPoints.empty() && FPoints.front().Seconds < Now - KeptSeconds) {
        FPoints.pop_front();
    }
    while (!FClock.empty() && FClock.front().Seconds < Now - KeptSeconds) {
        FClock.pop_front();
    }
}

void TTrendView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The widget already counts as visible here, so Redraw draws straight away instead of leaving
    // an old picture up until the timer's first tick.
    FDirty = true;
    Redraw();
    FRedrawTimer.start();
    emit Shown(true);
}

void TTrendView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    FRedrawTimer.stop();
    emit Shown(false);
}

void TTrendView::Redraw() {
    // Returning early leaves FDirty set, so a change made while hidden or paused is drawn later
    // and not lost.
    if (!isVisible() || FPause->isChecked() || !FDirty) {
        return;
    }
    DrawTrend();
    DrawClock();
    DrawSpectrum();
    DrawStatistics();
    FDirty = false;
}

void TTrendView::DrawTrend() {
    QList<QPointF> reading, upper, lower;
    // Any first point replaces these infinities; with no points the function returns before they
    // reach an axis.
    double low = INFINITY, high = -INFINITY;
    for (const TTrendPoint& p : FPoints) {
        reading.append({p.Seconds, p.FrequencyHz});
        upper.append({p.Seconds, p.FrequencyHz + p.UncertaintyHz});
        lower.append({p.Seconds, p.FrequencyHz - p.UncertaintyHz});
        low = std::min(low, p.FrequencyHz - p.UncertaintyHz);
        high = std::max(high, p.FrequencyHz + p.UncertaintyHz);
    }
    FReading->replace(reading);
    FUpper->replace(upper);
    FLower->replace(lower);
    // The points are replaced even when zoomed; only the fitting of the axes is skipped.
    if (FPoints.empty() || FTrendChart->chart()->isZoomed()) {
        return;
    }
    ShowTimeUpTo(FPoints.back().Seconds);
    // Some room above and below; a flat trace still gets a span to show.
    const double margin = std::max((high - low) * 0.1, std::abs(high) * 1e-9 + 1e-9);
    FFrequencyAxis->setRange(low - margin, high + margin);
    FFrequencyAxis->setLabelFormat(LabelFormatFor(high - low + 2 * margin));
}

// Shown only while there is an offset to show: without a reference the card's clock is the
// time base and shows no offset of its own.
void TTrendView::DrawClock() {
    QList<QPointF> offsets;
    double low = INFINITY, high = -INFINITY;
    for (const TClockPoint& p : FClock) {
        offsets.append({p.Seconds, p.Ppm});
        low = std::min(low, p.Ppm);
        high = std::max(high, p.Ppm);
    }
    FClockSeries->replace(offsets);
    FClockSeries->setVisible(!FClock.empty());
    FClockAxis->setVisible(!FClock.empty());
    if (FClock.empty() || FTrendChart->chart()->isZoomed()) {
        return;
    }
    // At least 0.001 ppm on each side: a steady 2.5 ppm is shown from 2.499 to 2.501.
    const double margin = std::max((high - low) * 0.1, 0.001);
    FClockAxis->setRange(low - margin, high + margin);
    FClockAxis->setLabelFormat(LabelFormatFor(high - low + 2 * margin));
    // DrawTrend has set the time axis already if there are readings; it is left to the clock only
    // when there are none.
    if (FPoints.empty()) {
        ShowTimeUpTo(FClock.back().Seconds);
    }
}

void TTrendView::ShowTimeUpTo(double Last) {
    // Never less than ten seconds wide at the start of a run: a last reading at 3 s shows 0 to 10.
    // The nice numbers may then widen the range to round ticks.
    FTimeAxis->setRange(std::max(0.0, Last - KeptSeconds), std::max(Last, 10.0));
    FTimeAxis->applyNiceNumbers();
}

void TTrendView::DrawSpectrum() {
    if (!FSpectrum) {
        return;
    }
    FPower->replace(QList<QPointF>(FSpectrum->Power.begin(), FSpectrum->Power.end()));
    // Cleared first, so a tone missing from the new spectrum leaves the chart, and its legend
    // falls back to the bare name.
    FTone->clear();
    FSecondTone->clear();
    if (FSpectrum->Tone) {
        FTone->append(*FSpectrum->Tone);
    }
    if (FSpectrum->SecondTone) {
        FSecondTone->append(*FSpectrum->SecondTone);
    }
    FTone->setName(ToneLabel("tone", FSpectrum->Tone));
    FSecondTone->setName(ToneLabel("second tone", FSpectrum->SecondTone));
    FSpectrumChart->chart()->setTitle("Spectrum of the last window: " + FSpectrum->Status);
    if (FSpectrum->Power.empty() || FSpectrumChart->chart()->isZoomed()) {
        return;
    }
    const auto quietest =
        std::min_element(FSpectrum->Power.begin(), FSpectrum->Power.end(),
                         [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    // The 20 Hz keeps the axis from shrinking to nothing when the last point lies close to 10 Hz.
    FSpectrumFrequencyAxis->setRange(kLowestHz, std::max(FSpectrum->Power.back().x(), 20.0));
    // Rounded down to a whole 10 dB, so the axis does not shift with each small change: a quietest
    // point of -143.2 dB gives -150. Below -200 dB it goes no further, even for a bin at minus
    // infinity.
    FLevelAxis->setRange(std::max(std::floor(quietest->y() / 10.0) * 10.0, -200.0), 0.0);
}

void TTrendView::DrawStatistics() {
    // The text and the readings' Allan trace come from one summary, so they describe the same
    // readings.
    const measure::TRunSummary summary = FStatistics.Summary();
    QStringList lines{"Statistics of the run"};
    for (const std::string& line : measure::RunSummaryLines(summary)) {
        lines.append(QString::fromStdString(line));
    }
    FStatisticsText->setText(lines.join('\n'));
    FAllan->SetTraces(AllanTraces(summary));
}

// The readings' deviation over their mean; through a reference also the card's clock, whose
// offset in ppm is already fractional.
std::vector<TAllanTrace> TTrendView::AllanTraces(const measure::TRunSummary& Readings) const {
    std::vector<TAllanTrace> traces;
    // Without a mean there is nothing to divide by, and the trace is left out. Dividing makes the
    // deviation fractional, so it can share a plot with the clock's: 0.002 Hz at a mean of 10000
    // Hz is 2e-7, the same as 0.2 ppm.
    if (Readings.MeanHz) {
        traces.push_back(
            {FThroughReference ? "readings through the reference" : "readings (the card's clock)",
             QColor(32, 159, 223), AllanBars(Readings.Allan, 1.0 / *Readings.MeanHz)});
    }
    if (FThroughReference) {
        traces.push_back({"the card's clock against the reference", QColor(220, 120, 0),
                          AllanBars(FClockStatistics.Summary().Allan, 1e-6)});
    }
    return traces;
}

}  // namespace kolebnik::ui
