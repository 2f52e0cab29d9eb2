#pragma once
// The instrument features of both windows, on the readout's right-click menu: "Calibrate…"
// (the sound card's clock), "Reference on the right channel…" (readings through a better
// clock's tone), "Trend…" (the fine reading over time, its statistics and the
// last window's spectrum), "Log to file…" (the console's CSV) and Ctrl+C, which copies the
// reading. Fine readings get the clock correction saved for the device here (none while they
// come through a reference), and the
// estimator is kept running while the trend view, a calibration or a fine log needs it.

#include <QAction>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "measure/ClockCorrection.h"
#include "measure/FineEstimator.h"
#include "measure/ResultWriter.h"
#include "settings/CalibrationStore.h"
#include "settings/ReferenceChoice.h"
#include "ui/CalibrateDialog.h"
#include "ui/FineReadout.h"
#include "ui/ReferenceDialog.h"
#include "ui/TrendView.h"

class QFileDialog;

namespace kolebnik::ui {

class TInstrument : public QObject {
    Q_OBJECT
  public:
    // Window owns what this opens (the trend view, the dialogs); Readout is the readout, on which
    // the calibration note and the log mark are shown; Device is the name calibrations of the input
    // are saved under. UI thread, as all of this.
    TInstrument(QWidget* Window, QLabel* Readout, TFineReadout& Fine, std::string Device,
                settings::TCalibrationStore Store = settings::TCalibrationStore());
    ~TInstrument() override;

    // Each fine reading (from the readout); returns it corrected for the card's clock.
    TFineResult TakeFine(const TFineResult& Raw, std::int64_t EndSample, std::int32_t SampleRate);
    // Each result of the counter.
    void TakeClassic(double FrequencyHz);

    // The window records from another device now, whose calibrations are saved under Device:
    // its own correction applies from the next reading, and a calibration under way ends.
    void SetDevice(std::string Device);

    // The correction fine readings get now; empty when none applies.
    const std::optional<measure::TClockCorrection>& Correction() const { return FCorrection; }
    bool Logging() const { return FLog != nullptr; }
    // The view of "Trend…", made on first use.
    TTrendView& Trend();
    // The dialog of "Calibrate…", made on first use.
    TCalibrateDialog& Calibration();
    // The dialog of "Log…", made on first use.
    QFileDialog& LogDialog();
    // The dialog of "Reference on the right channel…", made on first use.
    TReferenceDialog& ReferenceDialog();

  signals:
    // A saved calibration could not be read, or a log stopped: a line for the window's log.
    void Problem(const QString& Text);

  private:
    struct TLog;

    void FindCorrection(std::int32_t SampleRate);
    bool SaveCalibration(const settings::TCalibration& Calibration, std::string& Error);
    void ChooseReference(const settings::TReferenceChoice& Choice);
    void ApplyReference(const settings::TReferenceChoice& Choice);
    void ShowReferenceState(const TFineReference& Reference);
    std::optional<double> AppliedPpm(const TFineResult& Raw) const;
    void ShowNotes();
    void UpdateWanted();
    bool TrendShown() const;
    void StartLog();
    void StopLog();
    void WriteLog(const std::function<void(TResultWriter&)>& Row);
    void CopyReading();
    bool NewSecond(std::int64_t EndSample, std::int32_t SampleRate);

    QWidget* FWindow;
    QLabel* FReadout;
    TFineReadout& FFine;
    std::string FDevice;
    settings::TCalibrationStore FStore;
    std::int32_t FCorrectionRate = 0;  // the sample rate FCorrection was looked up for
    std::optional<measure::TClockCorrection> FCorrection;
    QString FCorrectionProblem;
    settings::TReferenceStore FReferenceStore;
    settings::TReferenceChoice FReference;

    TTrendView* FTrend = nullptr;              // owned by the window once made
    TCalibrateDialog* FCalibration = nullptr;  // owned by the window once made
    std::unique_ptr<TLog> FLog;
    QFileDialog* FLogDialog = nullptr;             // owned by the window once made
    TReferenceDialog* FReferenceDialog = nullptr;  // owned by the window once made
    QAction* FLogAction;
    QLabel* FCalibrationNote;
    QLabel* FLogMark;
    QLabel* FReferenceNote;
    QString FReferenceState;  // what the reference gave last, in words

    std::optional<TFineResult> FLastFine;  // corrected
    std::int64_t FLastSecondEnd = -1;      // EndSample of the last reading a second apart
    double FSecondsOfSound = 0.0;          // the trend's time axis
};

}  // namespace kolebnik::ui
