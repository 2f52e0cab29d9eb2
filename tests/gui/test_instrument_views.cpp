/*
 * Tests the trend window and the calibration dialog by handing them readings directly, with no
 * main window and no sound device. The helpers at the top build a reading for one second, and the
 * tests pass it to a widget together with its time or as the next second of a calibration. What
 * the widget made of it is then read back from its charts, labels and buttons, found by object
 * name. The trend view gathers readings at once but draws on Redraw, on show and on some button
 * clicks, so the tests mind which of these came last. The calibration dialog saves through a
 * callback, which a small recorder stands in for.
 */
#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QValueAxis>
#include <vector>

#include "tests/gui/WindowDriving.h"
#include "ui/CalibrateDialog.h"
#include "ui/TrendView.h"

namespace kolebnik::ui {
namespace {

using testing::ErrorBoxOf;
using testing::FindControl;

// An ok reading of Hz, or with no Hz a second without a signal.
TFineResult FineReading(std::optional<double> hz, double uncertainty = 1e-6) {
    // The uncertainty argument counts only for an ok reading. Without a frequency both numbers are
    // 0.0, so the status is what tells a gap from a measurement.
    TFineResult result;
    result.Status = hz ? TFineStatus::Ok : TFineStatus::NoSignal;
    result.FrequencyHz = hz.value_or(0.0);
    result.UncertaintyHz = hz ? uncertainty : 0.0;
    return result;
}

// A chart's series by its object name (the chart, not the view, owns its series).
template <typename Series>
Series* SeriesIn(const TTrendView& view, const char* chart, const char* name) {
    for (QAbstractSeries* series : FindControl<QChartView>(&view, chart)->chart()->series()) {
        if (series->objectName() == name) {
            return qobject_cast<Series*>(series);
        }
    }
    // The fatal ASSERT macros need a function returning void, so the failure is only recorded here
    // and the caller gets a null pointer.
    ADD_FAILURE() << name;
    return nullptr;
}

QLineSeries* Reading(const TTrendView& view) {
    return SeriesIn<QLineSeries>(view, "TrendChart", "TrendReading");
}

QString StatisticsText(const TTrendView& view) {
    return FindControl<QLabel>(&view, "TrendStatistics")->text();
}

TEST(TrendView, KeepsTheLastTenMinutesAndDrawsOnlyWhileShown) {
    TTrendView view;
    for (int s = 0; s < 700; ++s) {
        // Seconds 50, 150, ... 650 are gaps: 7 of the 700, which leaves 693 readings for the
        // statistics.
        const bool gap = s % 100 == 50;
        view.AddReading(
            s, FineReading(gap ? std::nullopt : std::optional(1000.0 + 1e-5 * (s % 3)), 2e-5));
    }
    ASSERT_FALSE(view.Points().empty());
    // The newest reading is at 699 s, so ten minutes back is 99 s, and that second itself is still
    // kept.
    EXPECT_EQ(view.Points().front().Seconds, 99.0);
    EXPECT_EQ(view.Points().back().Seconds, 699.0);
    EXPECT_EQ(view.Summary().Count, 693u);  // the statistics keep the whole run
    EXPECT_EQ(view.Summary().Missing, 7u);
    EXPECT_EQ(Reading(view)->count(), 0) << "drawn while hidden";

    // Showing the view must draw what was gathered while it was hidden: no Redraw comes before the
    // count. Seconds 99 to 699 are 601 points, less the six gaps from 150 to 650: 595.
    view.show();
    ASSERT_EQ(Reading(view)->count(), 595);  // 99 .. 699 without the gaps at 150, 250, ...
    EXPECT_EQ(Reading(view)->at(0), QPointF(99.0, 1000.0));
    auto* band = SeriesIn<QAreaSeries>(view, "TrendChart", "TrendBand");
    ASSERT_EQ(band->upperSeries()->count(), 595);
    EXPECT_DOUBLE_EQ(band->upperSeries()->at(0).y(), 1000.0 + 2e-5);
    EXPECT_DOUBLE_EQ(band->lowerSeries()->at(0).y(), 1000.0 - 2e-5);
    // Asking for the axes of this one series matters, because the chart has another vertical axis
    // for the card's clock.
    const auto axes =
        FindControl<QChartView>(&view, "TrendChart")->chart()->axes(Qt::Vertical, Reading(view));
    ASSERT_EQ(axes.size(), 1);
    const auto* frequency = static_cast<QValueAxis*>(axes[0]);
    // The axis has to hold the uncertainty band, not just the line. Readings run from 1000 to
    // 1000.00002 Hz, each ±0.00002, so the band reaches from 0.00002 below 1000 to 0.00004 above
    // it. The span must still stay under a millihertz, or the trace would look flat.
    EXPECT_LT(frequency->min(), 1000.0 - 2e-5);
    EXPECT_GT(frequency->max(), 1000.0 + 2e-5 + 1e-5);
    EXPECT_LT(frequency->max() - frequency->min(), 1e-3);
    EXPECT_TRUE(StatisticsText(view).contains("readings: 693 (7 s without a steady tone)"))
        << StatisticsText(view).toStdString();
    EXPECT_TRUE(StatisticsText(view).contains("Allan deviation at 1 s"));
}

// A reading of Hz taken through a 10 kHz reference that showed the card's clock Ppm fast.
TFineResult ThroughReference(double hz, double ppm) {
    // A clock that runs fast makes a tone read low: at 50 ppm the 10 kHz reference reads about
    // 9999.5 Hz. The frequency passed in is stored as it is, without applying the offset.
    TFineResult result = FineReading(hz);
    const TFineResult reference = FineReading(10000.0 / (1.0 + ppm * 1e-6));
    // Both copies are made before Reference is assigned, so the copy of the reading kept inside it
    // has no reference of its own.
    result.Reference = TFineReference{10000.0, ppm, std::make_shared<const TFineResult>(result),
                                      std::make_shared<const TFineResult>(reference)};
    return result;
}

// The card's clock is a second trace on an axis of its own, shown only while it has points.
TEST(TrendView, TheCardsClockThroughAReferenceIsASecondTrace) {
    TTrendView view;
    view.show();
    auto* clock = SeriesIn<QLineSeries>(view, "TrendChart", "TrendClock");
    QChart* chart = FindControl<QChartView>(&view, "TrendChart")->chart();
    view.AddReading(0, FineReading(997.3));
    view.Redraw();
    EXPECT_FALSE(clock->isVisible()) << "no reference, no offset";
    // These offsets go in at seconds 1 to 5, after the reading without a reference at second 0.
    // The third, 51.2, is therefore the point at 3 s.
    const std::vector<double> warming{50.0, 50.5, 51.2, 51.6, 51.9};
    for (std::size_t s = 0; s < warming.size(); ++s) {
        view.AddReading(1.0 + static_cast<double>(s), ThroughReference(997.3, warming[s]));
    }
    // The reference stays present here and only its offset is emptied, so the trace has to go by
    // the offset and not by whether there is a reference. Of the seven readings five give a point.
    TFineResult lost = ThroughReference(997.3, 0.0);
    lost.Status = TFineStatus::NoReference;
    lost.FrequencyHz = 0.0;
    lost.Reference->Ppm.reset();
    view.AddReading(6, lost);
    view.Redraw();
    EXPECT_TRUE(clock->isVisible());
    ASSERT_EQ(clock->count(), 5) << "a second without a usable reference has no offset";
    EXPECT_EQ(clock->at(2), QPointF(3.0, 51.2));
    const auto axes = chart->axes(Qt::Vertical, clock);
    ASSERT_EQ(axes.size(), 1);
    const auto* ppm = static_cast<QValueAxis*>(axes[0]);
    EXPECT_EQ(axes[0]->alignment(), Qt::AlignRight);
    EXPECT_TRUE(ppm->isVisible());
    // The offsets span 1.9 ppm; the axis must enclose them with some room and yet stay under 3
    // ppm.
    EXPECT_LT(ppm->min(), 50.0);
    EXPECT_GT(ppm->max(), 51.9);
    EXPECT_LT(ppm->max() - ppm->min(), 3.0);
    EXPECT_NE(chart->axes(Qt::Vertical, Reading(view))[0], axes[0]);

    // Clear must empty the trace and hide it with its axis by itself, as no Redraw follows.
    FindControl<QPushButton>(&view, "TrendClear")->click();
    EXPECT_EQ(clock->count(), 0);
    EXPECT_FALSE(clock->isVisible());
    EXPECT_FALSE(ppm->isVisible());
}

TEST(TrendView, PauseHoldsThePictureAndClearStartsANewRun) {
    TTrendView view;
    view.show();
    view.AddReading(0, FineReading(440.0, 0.001));
    view.Redraw();
    ASSERT_EQ(Reading(view)->count(), 1);

    auto* pause = FindControl<QPushButton>(&view, "TrendPause");
    pause->click();
    // Pausing holds only the drawing. This reading is still gathered, and the second click on
    // Pause shows it without a Redraw, which makes two points.
    view.AddReading(1, FineReading(440.001, 0.001));
    view.Redraw();
    EXPECT_EQ(Reading(view)->count(), 1) << "drawn while paused";
    pause->click();
    EXPECT_EQ(Reading(view)->count(), 2);

    // Clear drops the stored points and the statistics as well as the drawn line.
    FindControl<QPushButton>(&view, "TrendClear")->click();
    EXPECT_EQ(Reading(view)->count(), 0);
    EXPECT_TRUE(view.Points().empty());
    EXPECT_EQ(view.Summary().Count, 0u);
    EXPECT_TRUE(StatisticsText(view).contains("readings: 0"));
}

TEST(TrendView, ZoomedTrendKeepsItsAxesUntilReset) {
    TTrendView view;
    view.show();
    for (int s = 0; s < 20; ++s) {
        view.AddReading(s, FineReading(1000.0 + s, 0.1));
    }
    view.Redraw();
    QChart* chart = FindControl<QChartView>(&view, "TrendChart")->chart();
    const auto* time = static_cast<QValueAxis*>(chart->axes(Qt::Horizontal)[0]);
    // The rectangle starts at the centre of the plot and is a quarter of its width and height, so
    // the zoomed time axis ends well before the right edge.
    chart->zoomIn(QRectF(chart->plotArea().center(), chart->plotArea().size() / 4));
    const double zoomedMax = time->max();
    // Unzoomed, a reading at 100 s would stretch the time axis; while zoomed it must not move it.
    view.AddReading(100, FineReading(1000.0, 0.1));
    view.Redraw();
    EXPECT_EQ(time->max(), zoomedMax);
    FindControl<QPushButton>(&view, "TrendZoomReset")->click();
    // After the reset the axis ends exactly at the newest reading, again without a Redraw.
    EXPECT_EQ(time->max(), 100.0);
}

TEST(TrendView, SpectrumMarksTheToneAndTheSecondTone) {
    // With bins 1 Hz wide the index is the frequency, from 0 to 24000 Hz.
    std::vector<float> power(24001, -120.0f);
    power[1000] = -6.0f;
    power[1250] = -9.0f;
    TTrendView view;
    view.show();
    view.SetSpectrum(1.0, power, 1000.02, 1250.0, "several tones");
    view.Redraw();
    auto* tone = SeriesIn<QScatterSeries>(view, "SpectrumChart", "DetectedTone");
    auto* second = SeriesIn<QScatterSeries>(view, "SpectrumChart", "SecondTone");
    ASSERT_EQ(tone->count(), 1);
    // The marker stands at the measured 1000.02 Hz but takes its height from the spectrum, here
    // bin 1000 with -6.
    EXPECT_EQ(tone->at(0), QPointF(1000.02, -6.0));
    ASSERT_EQ(second->count(), 1);
    EXPECT_EQ(second->at(0), QPointF(1250.0, -9.0));
    EXPECT_EQ(tone->name(), "tone 1000.02 Hz");
    EXPECT_TRUE(FindControl<QChartView>(&view, "SpectrumChart")
                    ->chart()
                    ->title()
                    .endsWith("several tones"));
    auto* drawn = SeriesIn<QLineSeries>(view, "SpectrumChart", "SpectrumPower");
    // The 24001 bins are thinned for drawing; the lower bound makes sure that a real curve is
    // left.
    EXPECT_LE(drawn->count(), 1600);
    EXPECT_GT(drawn->count(), 500);

    // A spectrum without tones must take the old markers away, not leave them where they were.
    view.SetSpectrum(1.0, power, std::nullopt, std::nullopt, "no signal");
    view.Redraw();
    EXPECT_EQ(tone->count(), 0);
    EXPECT_EQ(second->count(), 0);
}

TEST(ThinnedSpectrum, KeepsEveryPeakAboveTenHertz) {
    std::vector<float> power(96001, -140.0f);  // 0.25 Hz bins up to 24 kHz
    // The peaks lie at 10.25, 1000, 10000.25 and 23999.75 Hz, so both ends of the view are tried.
    // All of these and the level -3 are exact in binary, which lets the points be looked up by
    // equality.
    const std::size_t peaks[] = {41, 4000, 40001, 95999};
    for (const std::size_t k : peaks) {
        power[k] = -3.0f;
    }
    // This is the strongest bin of all, so it would show up if bins below 10 Hz were let in.
    power[20] = 0.0f;  // 5 Hz: below the view
    const std::vector<QPointF> thinned = ThinnedSpectrum(0.25, power, 1500);
    EXPECT_LE(thinned.size(), 1501u);
    EXPECT_GE(thinned.front().x(), 10.0);
    for (const std::size_t k : peaks) {
        const QPointF peak(0.25 * static_cast<double>(k), -3.0);
        EXPECT_NE(std::find(thinned.begin(), thinned.end(), peak), thinned.end()) << k;
    }
    // A bin width of zero or an empty spectrum gives no points.
    EXPECT_TRUE(ThinnedSpectrum(0.0, power, 100).empty());
    EXPECT_TRUE(ThinnedSpectrum(1.0, {}, 100).empty());
}

// Takes the place of the real store and keeps what the dialog saves. The callback holds a pointer
// to this object, so it must outlive the dialog; the tests declare it first for that reason.
struct SavedCalibrations {
    std::vector<settings::TCalibration> saved;
    std::string refusal;  // non-empty: the save fails with it

    TCalibrateDialog::TSave Saver() {
        return [this](const settings::TCalibration& c, std::string& error) {
            // The refusal is looked at on each call, so a test can clear it between two clicks on
            // Save.
            if (!refusal.empty()) {
                error = refusal;
                return false;
            }
            saved.push_back(c);
            return true;
        };
    }
};

// The same button stops a calibration that is running, so call this only when none is.
void StartCalibration(TCalibrateDialog& dialog, double reference, int seconds) {
    FindControl<QDoubleSpinBox>(&dialog, "CalibrationReference")->setValue(reference);
    FindControl<QSpinBox>(&dialog, "CalibrationSeconds")->setValue(seconds);
    FindControl<QPushButton>(&dialog, "CalibrationStart")->click();
}

QString ResultText(const TCalibrateDialog& dialog) {
    return FindControl<QLabel>(&dialog, "CalibrationResult")->text();
}

TEST(CalibrateDialog, MeasuresShowsAndSavesTheCorrection) {
    SavedCalibrations store;
    TCalibrateDialog dialog(nullptr, "default at 48000 Hz", store.Saver());
    dialog.show();
    dialog.AddSecond(FineReading(999.0));  // before Start: not part of any calibration
    StartCalibration(dialog, 1000.0, 5);
    EXPECT_TRUE(dialog.Running());
    auto* progress = FindControl<QProgressBar>(&dialog, "CalibrationProgress");
    auto* save = FindControl<QPushButton>(&dialog, "CalibrationSave");
    for (int s = 1; s <= 5; ++s) {
        EXPECT_FALSE(save->isEnabled());
        // A clock 37 ppm fast reads 1000 Hz as about 999.963 Hz, and the correction comes out as
        // +37 ppm. The uncertainty of 4e-6 Hz is 0.004 ppm of 1000 Hz, hence the ±0.00 that the
        // text must begin with.
        dialog.AddSecond(FineReading(1000.0 / (1.0 + 37e-6), 4e-6));
        EXPECT_EQ(progress->value(), s);
    }
    EXPECT_FALSE(dialog.Running());
    EXPECT_TRUE(ResultText(dialog).startsWith("clock correction: +37.000 ppm ±0.00"))
        << ResultText(dialog).toStdString();
    EXPECT_TRUE(ResultText(dialog).endsWith("(5 s of 1000 Hz)"));
    ASSERT_TRUE(save->isEnabled());
    save->click();
    ASSERT_EQ(store.saved.size(), 1u);
    EXPECT_NEAR(store.saved[0].Correction.Ppm, 37.0, 1e-6);
    EXPECT_EQ(store.saved[0].ReferenceHz, 1000.0);
    EXPECT_EQ(store.saved[0].Seconds, 5.0);
    EXPECT_FALSE(store.saved[0].Date.empty());
    // Once saved, the same result cannot be saved a second time.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(ResultText(dialog).contains("Saved"));
}

TEST(CalibrateDialog, SaysWhyThereIsNoCalibration) {
    SavedCalibrations store;
    TCalibrateDialog dialog(nullptr, "default at 48000 Hz", store.Saver());
    dialog.show();
    StartCalibration(dialog, 1000.0, 4);
    // Seconds without a tone count towards the duration too, so the calibration ends after four of
    // them and gives its reason instead of waiting on.
    for (int s = 0; s < 4; ++s) {
        dialog.AddSecond(FineReading(std::nullopt));
    }
    EXPECT_TRUE(ResultText(dialog).contains("no steady reference tone in 4 of 4 s"))
        << ResultText(dialog).toStdString();
    EXPECT_FALSE(FindControl<QPushButton>(&dialog, "CalibrationSave")->isEnabled());

    StartCalibration(dialog, 1000.0, 3);
    FindControl<QPushButton>(&dialog, "CalibrationStart")->click();  // now "Stop"
    EXPECT_FALSE(dialog.Running());
    // A reading that arrives after Stop must not move the progress or lead to a result.
    dialog.AddSecond(FineReading(1000.0));
    EXPECT_EQ(FindControl<QProgressBar>(&dialog, "CalibrationProgress")->value(), 0);
    EXPECT_TRUE(store.saved.empty());
}

TEST(CalibrateDialog, AFailedSaveIsShownAndCanBeRetried) {
    SavedCalibrations store;
    store.refusal = "could not save the calibration to /x/calibration.ini";
    TCalibrateDialog dialog(nullptr, "default at 48000 Hz", store.Saver());
    dialog.show();
    StartCalibration(dialog, 512.0, 2);
    dialog.AddSecond(FineReading(512.0));
    dialog.AddSecond(FineReading(512.0));
    auto* save = FindControl<QPushButton>(&dialog, "CalibrationSave");
    const QString box = ErrorBoxOf(&dialog, [save] { save->click(); });
    EXPECT_TRUE(box.contains("/x/calibration.ini")) << box.toStdString();
    // A failed save keeps the measured result and leaves Save enabled, so the second click stores
    // it without measuring again.
    EXPECT_TRUE(save->isEnabled());
    store.refusal.clear();
    save->click();
    EXPECT_EQ(store.saved.size(), 1u);
}

TEST(CalibrateDialog, ClosingStopsARunningCalibration) {
    SavedCalibrations store;
    TCalibrateDialog dialog(nullptr, "default at 48000 Hz", store.Saver());
    std::vector<bool> changes;
    QObject::connect(&dialog, &TCalibrateDialog::RunningChanged,
                     [&changes](bool running) { changes.push_back(running); });
    dialog.show();
    StartCalibration(dialog, 1000.0, 30);
    // A QDialog is also rejected when the user presses Escape. The listener must hear one start
    // and one stop, with no repeats.
    dialog.reject();
    EXPECT_FALSE(dialog.Running());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace kolebnik::ui
