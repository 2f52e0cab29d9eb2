// The window's watch over its input: a recording that ended without being asked is said once,
// the device is tried again every 2 s until it records, and a readout that no result has
// renewed for 3 s stops looking live.

#include "measure/MeasuringSession.h"
#include "measure/NumberFormat.h"
#include "settings/InputChoice.h"
#include "ui/Colours.h"
#include "ui/HandlerGuard.h"
#include "ui/MainWindow.h"
#include "ui/QueuedCall.h"

namespace kolebnik::ui {
namespace {

constexpr int kStaleMs = 3000;
const char* const kReadoutHint = "частота";
// The instrument's features live on the readout's menu, which nothing else shows.
const char* const kMenuHint =
    "right-click (or the Menu key, Shift+F10) for fine resolution, trend, calibration, logging";
const char* const kNoInput = "no input";

QTimer* NamedTimer(QWidget* owner, const char* name, int interval, bool singleShot) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(name);
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    return timer;
}

}  // namespace

void TMainWindow::SetUpInputWatch() {
    RetryTimer = NamedTimer(this, "RetryTimer", static_cast<int>(kRetryInterval.count()), false);
    StaleTimer = NamedTimer(this, "StaleTimer", kStaleMs, true);
    connect(RetryTimer, &QTimer::timeout, this, [this] { Guarded([this] { RetryTimerTimer(); }); });
    connect(StaleTimer, &QTimer::timeout, this, [this] { Guarded([this] { StaleTimerTimer(); }); });
    // Silence gives no result at all: the readout of the layout greys too.
    StaleTimer->start();
}

// The recorder has closed its device: no block is in the session, whose counter's period and
// fine estimator's window would otherwise span the gap up to the return. The mixer went with
// the device.
void TMainWindow::Audio1RecordStopped(const std::string& Reason) {
    FSession.RecordingStopped();
    FRetryRecording = true;
    FMixerLost = true;
    KeepRetrying();
    RecordingFailed("Recording stopped: " + Reason);
}

void TMainWindow::Audio1SoundLost(const audio::TSoundLoss& Loss) {
    FSession.RecordingStopped();
    QueueCall(this, [this, line = audio::SoundLossText(Loss)] { Log(line); });
}

// While recording runs, its own loss says what happened; without it nothing else would.
void TMainWindow::Audio1MixerLost() {
    FMixerLost = true;
    KeepRetrying();
    WithAudio([this](audio::TAudio& audio) {
        if (!audio.Recorder().DeviceOpen()) {
            Log(QString("The mixer's device went away: it is tried again every 2 s"));
        }
    });
}

// The full window says it in its log and shows Idle; the compact window, which has neither,
// puts a word in place of the digits and says why in a notice and in the readout's hint.
void TMainWindow::RecordingFailed(const std::string& Line) {
    ReportRecordingProblem(Line);
    ButtonStatus("Idle");
    ShowReadout(FFullWindow ? TReadoutLook::Stale : TReadoutLook::NoInput);
    FInputProblem = QString::fromStdString(Line);
    ShowReadoutHint();
}

// Why there is no input (while there is none), then how far the reading can be trusted, above
// the readout's own hint and where its menu is.
void TMainWindow::ShowReadoutHint() {
    QStringList lines = FMarks->Reasons();
    lines << kReadoutHint << kMenuHint << "input: " + QString::fromStdString(FInput.Name);
    if (!FInputProblem.isEmpty()) {
        lines.prepend(FInputProblem);
    }
    ST_Fr->setToolTip(lines.join('\n'));
}

// Quietly: the loss was said once, and a device that is still away gives the same answer
// every 2 s. A user who stopped recording meanwhile still gets the mixer back.
void TMainWindow::RetryTimerTimer() {
    WithAudio([this](audio::TAudio& audio) {
        if (FRetryRecording) {
            TryToResume(audio);
        } else if (ReopenMixer(audio).empty()) {
            Log(QString("Mixer reopened"));
        }
        KeepRetrying();
    });
}

// The mixer is opened anew before the recorder, so that the bars work once measuring does.
void TMainWindow::TryToResume(audio::TAudio& audio) {
    const std::string mixerProblem = FMixerLost ? ReopenMixer(audio) : std::string();
    if (!audio.Recorder().Start()) {
        return;
    }
    FRetryRecording = false;
    audio.Recorder().Resume();
    Log(QString("Recording resumed"));
    if (!mixerProblem.empty()) {
        Log(mixerProblem);
    }
    if (Status->text() == "Idle") {
        ButtonStatus("Recording");
    }
    InputBack();
}

void TMainWindow::InputBack() {
    if (FProblemBox != nullptr) {
        FProblemBox->hide();
    }
    FInputProblem.clear();
    ShowReadoutHint();
    FReadoutLook = TReadoutLook::Stale;
    ShowLastFrequency();
}

void TMainWindow::KeepRetrying() {
    if (!FRetryRecording && !FMixerLost) {
        RetryTimer->stop();
    } else if (!RetryTimer->isActive()) {
        RetryTimer->start();
    }
}

void TMainWindow::StaleTimerTimer() {
    if (FReadoutLook == TReadoutLook::Live) {
        ShowReadout(TReadoutLook::Stale);
    }
}

// A result counted before the loss may still arrive after it was said: it does not bring
// the digits back.
void TMainWindow::ShowNewReadout(const QString& Text) {
    if (FReadoutLook == TReadoutLook::NoInput) {
        return;
    }
    ST_Fr->setText(Text);
    ShowReadout(TReadoutLook::Live);
    StaleTimer->start();
}

void TMainWindow::ShowLastFrequency() {
    if (FReadoutLook == TReadoutLook::NoInput) {
        return;
    }
    ST_Fr->setText(
        QString::fromStdString(RealToStr(Counter().Frequency(), 5, Counter().Decimals())));
    ShowReadout(FReadoutLook);
}

void TMainWindow::ShowReadout(TReadoutLook Look) {
    FReadoutLook = Look;
    const bool live = Look == TReadoutLook::Live && !FMarks->GreyDigits();
    SetTextColour(ST_Fr, live ? clWindowText : clGrayText);
    if (Look == TReadoutLook::NoInput) {
        ST_Fr->setText(kNoInput);
    }
}

// The chosen line stays chosen where the device still has it. A mixer that did not open
// leaves the boxes as they were, its lines chosen for its return, and is tried again every 2 s.
// Returns why it did not open; empty when it did.
std::string TMainWindow::ReopenMixer(audio::TAudio& audio) {
    FMixerLost = !audio.Mixer().LoadMixer(audio.MixerDeviceID());
    if (FMixerLost) {
        KeepRetrying();
        return audio.ErrorMsg();
    }
    const int destination = DestSel->currentIndex();
    const int source = SourceSel->currentIndex();
    FillMixerBoxes(audio);
    if (destination < DestSel->count()) {
        DestSel->setCurrentIndex(destination);
        FillSourceSel(audio);
    }
    if (source < SourceSel->count()) {
        SourceSel->setCurrentIndex(source);
    }
    FormActivate();
    return {};
}

void TMainWindow::InputDeviceClick() {
    if (FInputDialog == nullptr) {
        FInputDialog = new TInputDeviceDialog(this, FInput.Switch.List);
        connect(FInputDialog, &TInputDeviceDialog::Chosen, this,
                [this](const QString& Name) { Guarded([&] { SwitchInput(Name.toStdString()); }); });
    }
    FInputDialog->ShowFor(FInput.Name);
}

// The compact window has no log: there the readout's tooltip names the device.
void TMainWindow::LogInputDevice() {
    if (FFullWindow) {
        Log("Input device: " + FInput.Name);
    }
}

// The component goes with the devices of the driver it was made on: a driver is put in place
// only while none of its devices is open. A command of the component under way (one that
// waits for a device, letting this run) is let finish first.
void TMainWindow::SwitchInput(const std::string& Name) {
    if (FAudioCalls > 0) {
        QMetaObject::invokeMethod(
            this, [this, Name] { Guarded([&] { SwitchInput(Name); }); }, Qt::QueuedConnection);
        return;
    }
    ReleaseAudio();
    std::string error;
    const std::optional<std::string> calibration = FInput.Switch.Install(Name, error);
    if (calibration) {
        FInput.Name = Name;
        FInput.CalibrationName = *calibration;
        FInstrument->SetDevice(*calibration);
        if (!settings::TInputChoiceStore().Save(Name, error)) {
            Log(error);
        }
    } else {
        Log("Input device " + Name + " not used: " + error);
    }
    FSession.RecordingStopped();
    FRetryRecording = false;
    FMixerLost = false;
    FInputProblem.clear();
    InputBack();
    CreateAudio();
    LogInputDevice();
    WithAudio([this](audio::TAudio& audio) { FillMixerBoxes(audio); });
    FormActivate();
    WithAudio([this](audio::TAudio& audio) {
        audio.Recorder().SetTriggered(false);
        RecordWithNewStreams(audio, true);
    });
}

}  // namespace kolebnik::ui
