// The main window's playback, file and query commands and the player's two events. A file that
// cannot be opened or created raises its stream error out of the command, which the handler
// guard shows in the standard error box; the window carries on.

#include <QFile>

#include "ui/Colours.h"
#include "ui/HandlerGuard.h"
#include "ui/MainWindow.h"
#include "ui/QueuedCall.h"
#include "ui/WaveFileDialog.h"

namespace kolebnik::ui {
namespace {

// The file system's own spelling of a path the dialog chose.
std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

std::uint16_t TMainWindow::LoopArgument() const {
    return LoopOnce ? 1 : 0;
}

// The recorded sound, left and right channel; a right channel without data is dropped, and the
// left one then plays alone (as interleaved frames when the player is stereo).
void TMainWindow::StartPlayClick() {
    WithAudio([this](audio::TAudio& audio) {
        if (!LeftData || LeftData->Size() <= 0) {
            return;
        }
        LeftData->SetPosition(0);
        if (RightData && RightData->Size() > 0) {
            RightData->SetPosition(0);
        } else {
            RightData.reset();
        }
        ButtonStatus("Playing");
        SetStatusColour(clRed);
        audio.Player().PlayData(LeftData.get(), RightData.get(), LoopArgument());
    });
}

void TMainWindow::StopPlayClick() {
    WithAudio([this](audio::TAudio& audio) {
        audio.Player().Stop();
        ButtonStatus("Idle");
    });
}

// The dialog runs before the component is used: a shutdown while it is open then finds no
// command of the component under way. Nothing happens when the user cancels.
void TMainWindow::WithChosenFile(QFileDialog* dialog, const TFileCommand& command) {
    const std::optional<QString> file = ExecuteDialog(dialog);
    if (!file) {
        return;
    }
    WithAudio(
        [&](audio::TAudio& audio) { command(audio, LocalPath(*file), ExtractFileName(*file)); });
}

QFileDialog* TMainWindow::OpenDialog() {
    return WaveFileDialogWhenNeeded(OpenDialog1, this, "OpenDialog1", QFileDialog::AcceptOpen);
}

QFileDialog* TMainWindow::SaveDialog() {
    return WaveFileDialogWhenNeeded(SaveDialog1, this, "SaveDialog1", QFileDialog::AcceptSave);
}

// Logs the file's name, then a failure to play it.
bool TMainWindow::PlayChosenFile(audio::TAudio& audio, const std::string& path,
                                 const QString& name) {
    Log("Playing file : " + name);
    const bool queued = audio.Player().PlayFile(path, LoopArgument());
    if (!queued) {
        Log(audio.ErrorMsg());
    }
    return queued;
}

void TMainWindow::PlayFileClick() {
    WithChosenFile(OpenDialog(),
                   [this](audio::TAudio& audio, const std::string& path, const QString& name) {
                       if (PlayChosenFile(audio, path, name)) {
                           ButtonStatus("Playing");
                       }
                   });
}

// The file is left open as a live file, to which the recorder appends every block until
// "Stop Record" finishes it.
void TMainWindow::RecFileClick() {
    WithChosenFile(SaveDialog(),
                   [this](audio::TAudio& audio, const std::string& path, const QString& name) {
                       audio.Recorder().WriteWaveFile(path, nullptr, nullptr);
                       Log("Recording to file : " + name);
                       StartRecClick();
                   });
}

// Without a left stream the recorder would leave the file open as a live one: an empty stream
// stands in for a missing one, so the file is always complete and closed.
void TMainWindow::SaveToFileClick() {
    WithChosenFile(SaveDialog(), [this](audio::TAudio& audio, const std::string& path,
                                        const QString& name) {
        platform::TRingStream nothing;
        audio.Recorder().WriteWaveFile(path, LeftData ? LeftData.get() : &nothing, RightData.get());
        Log("Save sound : " + name);
    });
}

// Takes effect at the next play that creates the player's spool file.
void TMainWindow::cbLoopClick() {
    LoopOnce = cbLoop->isChecked();
}

// "P R": plays a file and records at the same time; a file that cannot be played is logged
// and the recording starts all the same.
void TMainWindow::Button1Click() {
    WithChosenFile(OpenDialog(),
                   [this](audio::TAudio& audio, const std::string& path, const QString& name) {
                       PlayChosenFile(audio, path, name);
                       StartRecClick();
                   });
}

// "R P": records with play-through; the record-block handler plays each block. The trigger is
// not re-armed, so a running recording goes on without a gap.
void TMainWindow::SpeedButton1Click() {
    WithAudio([this](audio::TAudio& audio) {
        if (SpeedButton1->isChecked()) {
            PlayThrough = true;
            RecordWithNewStreams(audio);
            return;
        }
        PlayThrough = false;
        if (!audio.Recorder().Stop()) {
            Log(audio.ErrorMsg());
        }
        audio.Player().Stop();
        ButtonStatus("Idle");
    });
}

// Four lines: the output device's name, its capabilities, the mixer's name and its report.
// Failed reports leave empty lines; a failed query of the device says why after its two.
void TMainWindow::QueryClick() {
    WithAudio([this](audio::TAudio& audio) {
        std::string deviceName;
        std::string caps;
        const bool queried = audio.Query(deviceName, caps);
        Log(deviceName);
        Log(caps);
        // The device's words come with the blank the query's failures start with.
        if (!queried && !audio.ErrorMsg().empty()) {
            Log(QString::fromStdString(audio.ErrorMsg()).trimmed());
        }
        std::string mixerName;
        std::string report;
        audio.Mixer().MixerReport(mixerName, report);
        Log(mixerName);
        Log(report);
    });
}

// The driver's thread: the colour, alternating red and blue with each played buffer, is
// changed on the UI thread. The end of the play may be handled before a change queued just
// ahead of it; such a change comes too late and is dropped.
void TMainWindow::Audio1BufferPlayed() {
    QueueCall(this, [this] {
        if (Audio1 && Audio1->Player().DeviceOpen()) {
            SetStatusColour(TextColour(Status) == clRed ? clBlue : clRed);
        }
    });
}

// The status names what still runs: the recorder goes on after a "P R" file and between the
// blocks that play-through plays. A status that already says so is left alone, so the blocks
// of play-through do not reset it.
void TMainWindow::Audio1Played() {
    const bool recording = Audio1 && Audio1->Recorder().Recording();
    const QString state = recording ? "Recording" : "Idle";
    if (Status->text() == state) {
        return;
    }
    ButtonStatus(state);
    if (recording) {
        PauseRec->setChecked(Audio1->Recorder().Paused());
    }
}

// What the status shows follows from OnPlayed, which comes after this.
void TMainWindow::Audio1PlayStopped(const std::string& Reason) {
    Log("Playing stopped: " + Reason);
}

// Recording for measuring goes on, so the status stays. The box is shown from the event loop,
// not from inside the component's message handling that raised the event.
void TMainWindow::Audio1LiveFileError(const std::string& Message) {
    Log(Message);
    QMetaObject::invokeMethod(
        this, [Message] { ShowErrorBox(Message); }, Qt::QueuedConnection);
}

}  // namespace kolebnik::ui
