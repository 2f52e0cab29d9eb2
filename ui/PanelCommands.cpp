// A file that cannot be opened or created raises its stream error out of the command, which the
// handler guard shows in the standard error box; the window carries on.

#include "ui/PanelCommands.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <new>

#include "measure/NumberFormat.h"
#include "ui/Colours.h"
#include "ui/HandlerGuard.h"
#include "ui/QueuedCall.h"
#include "ui/WaveFileDialog.h"

namespace kolebnik::ui {
namespace {

constexpr int kPeakFullScale = 32768;
// The recorded sound kept for playing and saving.
constexpr std::int64_t kKeepSeconds = 5 * 60;

// The file system's own spelling of a path the dialog chose.
std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The left peak of the recording destination's own line; 0 when it cannot be read.
std::int32_t LeftPeak(audio::TAudio* audio) {
    std::int32_t first = 0;
    std::int32_t second = 0;
    return audio != nullptr && audio->Mixer().GetLinePeak(1, 0, first, second) ? first : 0;
}

void Overwrite(platform::TRingStream& stream, const std::vector<std::uint8_t>& bytes) {
    stream.SetCapacity(static_cast<std::int64_t>(bytes.size()));
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
}

void SetAutoSizedText(QLabel* label, const std::string& text) {
    label->setText(QString::fromStdString(text));
    label->adjustSize();
}

}  // namespace

TPanelCommands::TPanelCommands(QWidget* Window, const TCommandControls& Controls,
                               const TCommandedParts& Parts, bool FullWindow)
    : FWindow(Window),
      FControls(Controls),
      FParts(Parts),
      FFullWindow(FullWindow),
      FRecent(kKeepSeconds) {
    ConnectHandlers();
}

void TPanelCommands::ConnectHandlers() {
    const auto on = [this](auto* control, auto signal, void (TPanelCommands::*handler)()) {
        connect(control, signal, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    const TCommandControls& c = FControls;
    on(c.StartRec, &QPushButton::clicked, &TPanelCommands::StartRecClick);
    on(c.StopRec, &QPushButton::clicked, &TPanelCommands::StopRecClick);
    on(c.PauseRec, &QToolButton::clicked, &TPanelCommands::PauseRecClick);
    // Like the toolkit the layout was made for, Qt raises this only when the value changes.
    on(c.TrigLvl, &QScrollBar::valueChanged, &TPanelCommands::TrigLvlChange);
    on(c.Button2, &QPushButton::clicked, &TPanelCommands::Button2Click);
    on(c.StartPlay, &QPushButton::clicked, &TPanelCommands::StartPlayClick);
    on(c.StopPlay, &QPushButton::clicked, &TPanelCommands::StopPlayClick);
    on(c.PlayFile, &QPushButton::clicked, &TPanelCommands::PlayFileClick);
    on(c.RecFile, &QPushButton::clicked, &TPanelCommands::RecFileClick);
    on(c.SaveToFile, &QPushButton::clicked, &TPanelCommands::SaveToFileClick);
    on(c.Query, &QPushButton::clicked, &TPanelCommands::QueryClick);
    on(c.cbLoop, &QCheckBox::toggled, &TPanelCommands::cbLoopClick);
    on(c.Button1, &QPushButton::clicked, &TPanelCommands::Button1Click);
    // Raised by its group when Pause Rec is pressed, without a click: the handler does not run.
    on(c.SpeedButton1, &QToolButton::clicked, &TPanelCommands::SpeedButton1Click);
}

void TPanelCommands::ShowStatus(const QString& Value) {
    FParts.Status.Show(Value, FParts.Watch.Retrying());
}

void TPanelCommands::StartRecording(bool RetryUntilItRecords) {
    FParts.Audio.With([this, RetryUntilItRecords](audio::TAudio& audio) {
        audio.Recorder().SetTriggered(false);
        Record(audio, RetryUntilItRecords);
    });
}

void TPanelCommands::StartRecClick() {
    StartRecording(false);
}

// The common end of the commands that start recording ("Start Record", "Record File", "P R",
// "R P"). A recorder that was paused stays paused across Stop and Start, while "Recording"
// shows Pause Rec released: the recorder is resumed to match what the button shows.
void TPanelCommands::Record(audio::TAudio& Audio, bool RetryUntilItRecords) {
    if (!FParts.Watch.Start(Audio, RetryUntilItRecords)) {
        return;
    }
    TRecordedSound& sound = FParts.Sound;
    sound.LeftData.reset();
    sound.RightData.reset();
    if (!CreateDataStreams()) {
        if (!Audio.Recorder().Stop()) {
            FParts.Log.Add(Audio.ErrorMsg());
        }
        return;
    }
    Audio.Recorder().Resume();
    ShowStatus("Recording");
}

bool TPanelCommands::CreateDataStreams() {
    TRecordedSound& sound = FParts.Sound;
    try {
        sound.LeftData = std::make_unique<platform::TRingStream>();
        sound.RightData = std::make_unique<platform::TRingStream>();
        return true;
    } catch (const std::bad_alloc&) {
        sound.LeftData.reset();
        sound.RightData.reset();
        return false;
    }
}

void TPanelCommands::StopRecClick() {
    FParts.Watch.StopRetrying();
    FParts.Audio.With([this](audio::TAudio& audio) {
        if (!audio.Recorder().Stop()) {
            FParts.Log.Add(audio.ErrorMsg());
        }
        ShowStatus("Idle");
    });
}

void TPanelCommands::PauseRecClick() {
    FParts.Audio.With([this](audio::TAudio& audio) {
        if (FControls.PauseRec->isChecked()) {
            audio.Recorder().Pause();
        } else {
            audio.Recorder().Resume();
        }
    });
}

// Slider position p, 0 at the top: the level is the share (100 - p) / 100 of full scale, on
// the recorder's own scale (8-bit samples are unsigned around 127).
void TPanelCommands::TrigLvlChange() {
    FParts.Audio.With([this](audio::TAudio& audio) {
        audio::TRecorder& recorder = audio.Recorder();
        const double share = (100 - FControls.TrigLvl->value()) / 100.0;
        const std::int32_t level = recorder.BitsPerSample() == audio::TBPS::_16
                                       ? RoundHalfEven(share * 32767)
                                       : RoundHalfEven(share * 127) + 127;
        recorder.SetTrigLevel(static_cast<std::uint16_t>(level));
    });
}

// Ends the event loop; main then destroys the windows and with them the component.
void TPanelCommands::Button2Click() {
    QCoreApplication::exit(0);
}

void TPanelCommands::ShowRaw(const TScopeRedraw& Redraw) {
    if (!FFullWindow) {
        return;
    }
    FControls.Chart1->Replace(Redraw.Raw);
    SetAutoSizedText(FControls.Label4, Redraw.Label4);
    SetAutoSizedText(FControls.Label5, Redraw.Label5);
}

void TPanelCommands::ShowBlock(TBlockUpdate& Update) {
    // The compact window hides the test panel: nothing there is kept up to date.
    if (FFullWindow) {
        FParts.Status.BlinkRecording();
        // The driver publishes the peak of the last block it captured: this one, or at most
        // one captured since.
        FControls.Gauge1->setValue(std::clamp(LeftPeak(FParts.Audio.Get()), 0, kPeakFullScale));
    }
    if (FParts.Sound.PlayThrough) {
        PlayLatestBlock(Update);
    } else if (FFullWindow) {
        KeepBlock(Update);
    }
}

void TPanelCommands::KeepBlock(TBlockUpdate& Update) {
    TRecordedSound& sound = FParts.Sound;
    if (!sound.LeftData) {
        return;
    }
    FRecent.Append(*sound.LeftData, Update.HasRight ? sound.RightData.get() : nullptr, Update.Left,
                   Update.Right, Update.LeftBytesPerSecond);
}

void TPanelCommands::PlayLatestBlock(TBlockUpdate& Update) {
    TRecordedSound& sound = FParts.Sound;
    if (!sound.LeftData) {
        return;
    }
    Overwrite(*sound.LeftData, Update.Left);
    if (sound.RightData) {
        Overwrite(*sound.RightData, Update.Right);
    }
    FParts.Audio.With([&sound](audio::TAudio& audio) {
        audio.Player().PlayData(sound.LeftData.get(), sound.RightData.get(), 0);
    });
}

std::uint16_t TPanelCommands::LoopArgument() const {
    return FParts.Sound.LoopOnce ? 1 : 0;
}

// The recorded sound, left and right channel; a right channel without data is dropped, and the
// left one then plays alone (as interleaved frames when the player is stereo).
void TPanelCommands::StartPlayClick() {
    FParts.Audio.With([this](audio::TAudio& audio) {
        TRecordedSound& sound = FParts.Sound;
        if (!sound.LeftData || sound.LeftData->Size() <= 0) {
            return;
        }
        sound.LeftData->SetPosition(0);
        if (sound.RightData && sound.RightData->Size() > 0) {
            sound.RightData->SetPosition(0);
        } else {
            sound.RightData.reset();
        }
        ShowStatus("Playing");
        FParts.Status.SetColour(clRed);
        audio.Player().PlayData(sound.LeftData.get(), sound.RightData.get(), LoopArgument());
    });
}

void TPanelCommands::StopPlayClick() {
    FParts.Audio.With([this](audio::TAudio& audio) {
        audio.Player().Stop();
        ShowStatus("Idle");
    });
}

// The dialog runs before the component is used: a shutdown while it is open then finds no
// command of the component under way. Nothing happens when the user cancels.
void TPanelCommands::WithChosenFile(QFileDialog* dialog, const TFileCommand& command) {
    const std::optional<QString> file = ExecuteDialog(dialog);
    if (!file) {
        return;
    }
    FParts.Audio.With(
        [&](audio::TAudio& audio) { command(audio, LocalPath(*file), ExtractFileName(*file)); });
}

QFileDialog* TPanelCommands::OpenDialog() {
    return WaveFileDialogWhenNeeded(OpenDialog1, FWindow, "OpenDialog1", QFileDialog::AcceptOpen);
}

QFileDialog* TPanelCommands::SaveDialog() {
    return WaveFileDialogWhenNeeded(SaveDialog1, FWindow, "SaveDialog1", QFileDialog::AcceptSave);
}

// Logs the file's name, then a failure to play it.
bool TPanelCommands::PlayChosenFile(audio::TAudio& audio, const std::string& path,
                                    const QString& name) {
    FParts.Log.Add("Playing file : " + name);
    const bool queued = audio.Player().PlayFile(path, LoopArgument());
    if (!queued) {
        FParts.Log.Add(audio.ErrorMsg());
    }
    return queued;
}

void TPanelCommands::PlayFileClick() {
    WithChosenFile(OpenDialog(),
                   [this](audio::TAudio& audio, const std::string& path, const QString& name) {
                       if (PlayChosenFile(audio, path, name)) {
                           ShowStatus("Playing");
                       }
                   });
}

// The file is left open as a live file, to which the recorder appends every block until
// "Stop Record" finishes it.
void TPanelCommands::RecFileClick() {
    WithChosenFile(SaveDialog(),
                   [this](audio::TAudio& audio, const std::string& path, const QString& name) {
                       audio.Recorder().WriteWaveFile(path, nullptr, nullptr);
                       FParts.Log.Add("Recording to file : " + name);
                       StartRecClick();
                   });
}

// Without a left stream the recorder would leave the file open as a live one: an empty stream
// stands in for a missing one, so the file is always complete and closed.
void TPanelCommands::SaveToFileClick() {
    WithChosenFile(
        SaveDialog(), [this](audio::TAudio& audio, const std::string& path, const QString& name) {
            const TRecordedSound& sound = FParts.Sound;
            platform::TRingStream nothing;
            audio.Recorder().WriteWaveFile(path, sound.LeftData ? sound.LeftData.get() : &nothing,
                                           sound.RightData.get());
            FParts.Log.Add("Save sound : " + name);
        });
}

// Takes effect at the next play that creates the player's spool file.
void TPanelCommands::cbLoopClick() {
    FParts.Sound.LoopOnce = FControls.cbLoop->isChecked();
}

// "P R": plays a file and records at the same time; a file that cannot be played is logged
// and the recording starts all the same.
void TPanelCommands::Button1Click() {
    WithChosenFile(OpenDialog(),
                   [this](audio::TAudio& audio, const std::string& path, const QString& name) {
                       PlayChosenFile(audio, path, name);
                       StartRecClick();
                   });
}

// "R P": records with play-through; the record-block handler plays each block. The trigger is
// not re-armed, so a running recording goes on without a gap.
void TPanelCommands::SpeedButton1Click() {
    FParts.Audio.With([this](audio::TAudio& audio) {
        if (FControls.SpeedButton1->isChecked()) {
            FParts.Sound.PlayThrough = true;
            Record(audio);
            return;
        }
        FParts.Sound.PlayThrough = false;
        if (!audio.Recorder().Stop()) {
            FParts.Log.Add(audio.ErrorMsg());
        }
        audio.Player().Stop();
        ShowStatus("Idle");
    });
}

// Four lines: the output device's name, its capabilities, the mixer's name and its report.
// Failed reports leave empty lines; a failed query of the device says why after its two.
void TPanelCommands::QueryClick() {
    FParts.Audio.With([this](audio::TAudio& audio) {
        std::string deviceName;
        std::string caps;
        const bool queried = audio.Query(deviceName, caps);
        FParts.Log.Add(deviceName);
        FParts.Log.Add(caps);
        // The device's words come with the blank the query's failures start with.
        if (!queried && !audio.ErrorMsg().empty()) {
            FParts.Log.Add(QString::fromStdString(audio.ErrorMsg()).trimmed());
        }
        std::string mixerName;
        std::string report;
        audio.Mixer().MixerReport(mixerName, report);
        FParts.Log.Add(mixerName);
        FParts.Log.Add(report);
    });
}

// The driver's thread: the colour, alternating red and blue with each played buffer, is
// changed on the UI thread. The end of the play may be handled before a change queued just
// ahead of it; such a change comes too late and is dropped.
void TPanelCommands::BufferPlayed() {
    QueueCall(this, [this] {
        audio::TAudio* audio = FParts.Audio.Get();
        if (audio != nullptr && audio->Player().DeviceOpen()) {
            FParts.Status.BlinkPlaying();
        }
    });
}

// The status names what still runs: the recorder goes on after a "P R" file and between the
// blocks that play-through plays. A status that already says so is left alone, so the blocks
// of play-through do not reset it.
void TPanelCommands::Played() {
    audio::TAudio* audio = FParts.Audio.Get();
    const bool recording = audio != nullptr && audio->Recorder().Recording();
    const QString state = recording ? "Recording" : "Idle";
    if (FParts.Status.Text() == state) {
        return;
    }
    ShowStatus(state);
    if (recording) {
        FControls.PauseRec->setChecked(audio->Recorder().Paused());
    }
}

// What the status shows follows from OnPlayed, which comes after this.
void TPanelCommands::PlayStopped(const std::string& Reason) {
    FParts.Log.Add("Playing stopped: " + Reason);
}

// Recording for measuring goes on, so the status stays. The box is shown from the event loop,
// not from inside the component's message handling that raised the event.
void TPanelCommands::LiveFileError(const std::string& Message) {
    FParts.Log.Add(Message);
    QMetaObject::invokeMethod(
        this, [Message] { ShowErrorBox(Message); }, Qt::QueuedConnection);
}

}  // namespace kolebnik::ui
