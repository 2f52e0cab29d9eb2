/*
 * Runs one clock calibration at a time from a modest set of controls. Start creates the run, each
 * fine reading fed in from outside advances it, and the reading that completes it leads to Finish,
 * which turns the run into a result that can be saved. The existence of FRun is the running state,
 * and every ending of a run goes through Stop, which discards it, unlocks the inputs and tells the
 * listeners.
 */
#include "ui/CalibrateDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "measure/FineRun.h"
#include "measure/RunReport.h"
#include "ui/Named.h"
#include "ui/ScreenFit.h"

namespace kolebnik::ui {
namespace {

// Wide enough for the advice in a few lines.
constexpr int kWidth = 440;

}  // namespace

TCalibrateDialog::TCalibrateDialog(QWidget* parent, const QString& Device, TSave Save)
    : QDialog(parent),
      FSave(std::move(Save)),
      FReference(Named(new QDoubleSpinBox(this), "CalibrationReference")),
      FSeconds(Named(new QSpinBox(this), "CalibrationSeconds")),
      FStart(Named(new QPushButton("Start", this), "CalibrationStart")),
      FProgress(Named(new QProgressBar(this), "CalibrationProgress")),
      FResultText(Named(new QLabel(this), "CalibrationResult")),
      FSaveButton(Named(new QPushButton("Save", this), "CalibrationSave")) {
    setObjectName("CalibrateDialog");
    setWindowTitle("Calibrate the sound card's clock");
    FReference->setRange(10.0, 22000.0);
    FReference->setDecimals(6);
    FReference->setValue(1000.0);
    FReference->setSuffix(" Hz");
    FSeconds->setRange(2, 3600);
    FSeconds->setValue(30);
    FSeconds->setSuffix(" s");
    FProgress->setRange(0, FSeconds->value());
    FProgress->setValue(0);
    FResultText->setWordWrap(true);
    FResultText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FSaveButton->setEnabled(false);

    auto* advice = new QLabel(
        "Connect a reference tone whose frequency you know better than the card's clock (a "
        "GPS-disciplined or calibrated generator, not this computer's own sound output) to "
        "the input of " +
            Device + ".",
        this);
    advice->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow("Reference frequency", FReference);
    form->addRow("Duration", FSeconds);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(FStart, QDialogButtonBox::ActionRole);
    buttons->addButton(FSaveButton, QDialogButtonBox::ActionRole);
    // The texts wrap; what the screen has no room for scrolls, the buttons stay in view.
    FContent = ScrolledContent(this);
    auto* layout = new QVBoxLayout(FContent);
    layout->addWidget(advice);
    layout->addLayout(form);
    layout->addWidget(FProgress);
    layout->addWidget(FResultText);
    layout->addStretch();
    // The local variable hides the member function, hence this->. The buttons go into the dialog's
    // own layout, outside the scrolled content.
    this->layout()->addWidget(buttons);
    // Sizes the dialog for its empty result text; it needs FContent, so it comes after the content
    // has been built.
    ShowText(QString());

    connect(FStart, &QPushButton::clicked, this, &TCalibrateDialog::StartOrStop);
    connect(FSaveButton, &QPushButton::clicked, this, &TCalibrateDialog::SaveResult);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// One button serves both ways, and FRun decides which. The inputs stay locked during a run because
// the run took its reference and duration at the start.
void TCalibrateDialog::StartOrStop() {
    if (Running()) {
        Stop("Stopped.");
        return;
    }
    FRun = std::make_unique<measure::TCalibrationRun>(FReference->value(), FSeconds->value());
    // The previous result goes as soon as a new run starts, so a run that is stopped or fails
    // leaves nothing to save.
    FResult.reset();
    FProgress->setRange(0, FSeconds->value());
    FProgress->setValue(0);
    ShowText("Measuring the reference…");
    FSaveButton->setEnabled(false);
    FReference->setEnabled(false);
    FSeconds->setEnabled(false);
    FStart->setText("Stop");
    emit RunningChanged(true);
}

void TCalibrateDialog::AddSecond(const TFineResult& Result) {
    if (!FRun) {
        return;
    }
    measure::AddToCalibration(*FRun, Result);
    FProgress->setValue(FRun->SecondsDone());
    // Finish destroys the run, so FRun must not be used after it.
    if (FRun->Done()) {
        Finish();
    }
}

void TCalibrateDialog::Finish() {
    std::string error;
    const std::optional<measure::TClockCorrection> correction = FRun->Result(error);
    if (!correction) {
        Stop("No calibration: " + QString::fromStdString(error) + ".");
        return;
    }
    // Taken from the run, not from the input fields, and before Stop, which destroys the run. The
    // time is the local one.
    FResult = settings::TCalibration{
        *correction, FRun->ReferenceHz(), static_cast<double>(FRun->Seconds()),
        QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()};
    Stop(QString::fromStdString(
        measure::ClockCorrectionLine(*correction, FRun->Seconds(), FRun->ReferenceHz())));
    // Only a successful run gets here; after a failed or stopped one the button stays disabled, as
    // StartOrStop left it.
    FSaveButton->setEnabled(true);
}

void TCalibrateDialog::Stop(const QString& Why) {
    // Cleared before the signal goes out, so a listener that asks Running() already gets false.
    FRun.reset();
    ShowText(Why);
    FReference->setEnabled(true);
    FSeconds->setEnabled(true);
    FStart->setText("Start");
    emit RunningChanged(false);
}

void TCalibrateDialog::SaveResult() {
    std::string error;
    // Without a result FSave is not called, and the message then ends in an empty error.
    if (!FResult || !FSave(*FResult, error)) {
        QMessageBox::critical(this, windowTitle(),
                              "The calibration was not saved: " + QString::fromStdString(error));
        // The result and the enabled button remain, so saving can be tried again.
        return;
    }
    FSaveButton->setEnabled(false);
    ShowText(FResultText->text() + "\nSaved; later readings from this device are corrected by it.");
}

// The dialog grows with its text, as far as the screen has room.
void TCalibrateDialog::ShowText(const QString& Text) {
    FResultText->setText(Text);
    // Before the dialog is first shown its content has no settled width, so the text is measured
    // at kWidth.
    FitToContent(this, FContent, isVisible() ? FContent->width() : kWidth);
}

// QDialog's accept, reject and close all pass through here, so closing during a run also ends it
// and sends RunningChanged(false).
void TCalibrateDialog::done(int Result) {
    if (Running()) {
        Stop({});
    }
    QDialog::done(Result);
}

}  // namespace kolebnik::ui
