#pragma once
// "Calibrate…": measures a reference tone of known frequency for a chosen time, shows the
// sound card's clock correction and, on request, saves it for the device.

#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "measure/CalibrationRun.h"
#include "measure/FineEstimator.h"
#include "settings/CalibrationStore.h"

namespace kolebnik::ui {

class TCalibrateDialog : public QDialog {
    Q_OBJECT
  public:
    // Saves a finished calibration for the device being measured; false with Error set when
    // it could not.
    using TSave = std::function<bool(const settings::TCalibration&, std::string& Error)>;

    // Device names the device and rate being calibrated, as the dialog shows it.
    TCalibrateDialog(QWidget* parent, const QString& Device, TSave Save);

    // One fine reading per second of sound, as the card's clock gives it (uncorrected);
    // ignored unless a calibration runs. UI thread.
    void AddSecond(const TFineResult& Result);
    bool Running() const { return FRun != nullptr; }

  signals:
    // A calibration started or ended (finished, stopped, or the dialog closed).
    void RunningChanged(bool Running);

  protected:
    void done(int Result) override;

  private:
    void StartOrStop();
    void Finish();
    void Stop(const QString& Why);
    void SaveResult();
    void ShowText(const QString& Text);

    TSave FSave;
    std::unique_ptr<measure::TCalibrationRun> FRun;
    std::optional<settings::TCalibration> FResult;

    QDoubleSpinBox* FReference;
    QSpinBox* FSeconds;
    QPushButton* FStart;
    QProgressBar* FProgress;
    QLabel* FResultText;
    QWidget* FContent;  // in a scroll area
    QPushButton* FSaveButton;
};

}  // namespace kolebnik::ui
