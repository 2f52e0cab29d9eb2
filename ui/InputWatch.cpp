#include "ui/InputWatch.h"

#include "ui/HandlerGuard.h"
#include "ui/QueuedCall.h"

namespace kolebnik::ui {

TInputWatch::TInputWatch(QWidget* Window, const TWatchedParts& Parts, bool FullWindow)
    : FWindow(Window), FParts(Parts), FFullWindow(FullWindow) {
    RetryTimer = new QTimer(Window);
    RetryTimer->setObjectName("RetryTimer");
    RetryTimer->setInterval(static_cast<int>(kRetryInterval.count()));
    connect(RetryTimer, &QTimer::timeout, this, [this] { Guarded([this] { RetryTimerTimer(); }); });
}

bool TInputWatch::Start(audio::TAudio& Audio, bool RetryUntilItRecords) {
    FRetryRecording = false;
    if (!Audio.Recorder().Start()) {
        FRetryRecording = RetryUntilItRecords || !FFullWindow;
        // A mixer that did not open with the component is most likely away with the device.
        FMixerLost = FMixerLost || (FRetryRecording && !Audio.Mixer().MixerOpen());
        KeepRetrying();
        RecordingFailed(Audio.ErrorMsg());
        return false;
    }
    // The device is back: so is the mixer that went with it.
    if (FMixerLost) {
        ReopenMixer(Audio);
    }
    KeepRetrying();
    return true;
}

void TInputWatch::StopRetrying() {
    FRetryRecording = false;
    KeepRetrying();
}

void TInputWatch::StartAfresh() {
    FRetryRecording = false;
    FMixerLost = false;
    InputBack();
}

// The recorder has closed its device: no block is in the session, whose counter's period and
// fine estimator's window would otherwise span the gap up to the return. The mixer went with
// the device.
void TInputWatch::RecordStopped(const std::string& Reason) {
    FParts.Session.RecordingStopped();
    FRetryRecording = true;
    FMixerLost = true;
    KeepRetrying();
    RecordingFailed("Recording stopped: " + Reason);
}

void TInputWatch::SoundLost(const audio::TSoundLoss& Loss) {
    FParts.Session.RecordingStopped();
    QueueCall(this, [this, line = audio::SoundLossText(Loss)] { FParts.Log.Add(line); });
}

// While recording runs, its own loss says what happened; without it nothing else would.
void TInputWatch::MixerLost() {
    FMixerLost = true;
    KeepRetrying();
    FParts.Audio.With([this](audio::TAudio& audio) {
        if (!audio.Recorder().DeviceOpen()) {
            FParts.Log.Add(QString("The mixer's device went away: it is tried again every 2 s"));
        }
    });
}

// The full window says it in its log and shows Idle; the compact window, which has neither,
// puts a word in place of the digits and says why in a notice and in the readout's hint.
void TInputWatch::RecordingFailed(const std::string& Line) {
    ReportRecordingProblem(Line);
    FParts.Status.Show("Idle", FRetryRecording);
    FParts.Readout.ShowInputLost(QString::fromStdString(Line),
                                 FFullWindow ? TReadoutLook::Stale : TReadoutLook::NoInput);
}

// The compact window has no log to show it in, and a readout that simply stops would look
// like a measurement: there the problem also opens a message box (one, brought up again).
void TInputWatch::ReportRecordingProblem(const std::string& Text) {
    FParts.Log.Add(Text);
    if (FFullWindow) {
        return;
    }
    if (FProblemBox == nullptr) {
        FProblemBox = new QMessageBox(QMessageBox::Warning, FWindow->windowTitle(), QString(),
                                      QMessageBox::Ok, FWindow);
        FProblemBox->setObjectName("RecordingProblem");
        FProblemBox->setModal(false);
    }
    FProblemBox->setText(QString::fromStdString(Text));
    FProblemBox->show();
    FProblemBox->raise();
}

// Quietly: the loss was said once, and a device that is still away gives the same answer
// every 2 s. A user who stopped recording meanwhile still gets the mixer back.
void TInputWatch::RetryTimerTimer() {
    FParts.Audio.With([this](audio::TAudio& audio) {
        if (FRetryRecording) {
            TryToResume(audio);
        } else if (ReopenMixer(audio).empty()) {
            FParts.Log.Add(QString("Mixer reopened"));
        }
        KeepRetrying();
    });
}

// The mixer is opened anew before the recorder, so that the bars work once measuring does.
void TInputWatch::TryToResume(audio::TAudio& Audio) {
    const std::string mixerProblem = FMixerLost ? ReopenMixer(Audio) : std::string();
    if (!Audio.Recorder().Start()) {
        return;
    }
    FRetryRecording = false;
    Audio.Recorder().Resume();
    FParts.Log.Add(QString("Recording resumed"));
    if (!mixerProblem.empty()) {
        FParts.Log.Add(mixerProblem);
    }
    if (FParts.Status.Text() == "Idle") {
        FParts.Status.Show("Recording", FRetryRecording);
    }
    InputBack();
}

void TInputWatch::InputBack() {
    if (FProblemBox != nullptr) {
        FProblemBox->hide();
    }
    FParts.Readout.ShowInputBack();
}

void TInputWatch::KeepRetrying() {
    if (!FRetryRecording && !FMixerLost) {
        RetryTimer->stop();
    } else if (!RetryTimer->isActive()) {
        RetryTimer->start();
    }
}

// The chosen line stays chosen where the device still has it. A mixer that did not open
// leaves the boxes as they were, its lines chosen for its return, and is tried again every 2 s.
std::string TInputWatch::ReopenMixer(audio::TAudio& Audio) {
    FMixerLost = !FParts.Mixer.Reload(Audio);
    if (FMixerLost) {
        KeepRetrying();
        return Audio.ErrorMsg();
    }
    return {};
}

}  // namespace kolebnik::ui
