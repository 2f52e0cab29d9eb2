#pragma once
// The test panel's commands: recording (Start, Stop, Pause, the trigger level, "Record File"),
// playing ("Start Play", "Play File", "P R" with recording, "R P" recording with play-through,
// "Loop once"), saving, "Query" and quitting; the player's events; and what each recorded block
// shows on the test panel (the status blink, the peak, the raw chart and its labels) and adds
// to the recorded sound.

#include <QFileDialog>
#include <QObject>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "measure/RecentBlocks.h"
#include "measure/RecordBlockHandler.h"
#include "ui/AudioHolder.h"
#include "ui/BlockUpdates.h"
#include "ui/MainLayout.h"
#include "ui/RecordedSound.h"
#include "ui/StatusDisplay.h"
#include "ui/WindowLog.h"
#include "ui/WindowParts.h"

namespace kolebnik::ui {

// What the commands reach of the rest of the window.
struct TCommandedParts {
    TAudioHolder& Audio;
    TRecordedSound& Sound;
    RecordingStarts& Watch;  // the input watch
    TStatusDisplay& Status;
    TWindowLog& Log;
};

class TPanelCommands : public QObject {
    Q_OBJECT
  public:
    // Window owns the file dialogs, made when first used. UI thread, as all of this.
    TPanelCommands(QWidget* Window, const TCommandControls& Controls, const TCommandedParts& Parts,
                   bool FullWindow);

    // Recording from now on, as "Start Record" starts it: the trigger armed again, new, empty
    // streams for the recorded sound. RetryUntilItRecords: see RecordingStarts::Start.
    void StartRecording(bool RetryUntilItRecords);
    // The trigger level from its slider.
    void TrigLvlChange();

    // Each block on the test panel, after the measuring panel has shown it; Redraw on every
    // second block.
    void ShowRaw(const TScopeRedraw& Redraw);
    void ShowBlock(TBlockUpdate& Update);

    // The player's OnBufferPlayed, on the wave-output driver's thread: the colour change is
    // queued to the UI thread.
    void BufferPlayed();
    // The player's OnPlayed.
    void Played();
    // The component's OnPlayStopped: the output device did not answer and was let go.
    void PlayStopped(const std::string& Reason);
    // The recorder's OnLiveFileError: the live file stopped on a failed write.
    void LiveFileError(const std::string& Message);

  private:
    void ConnectHandlers();
    void ShowStatus(const QString& Value);
    void Record(audio::TAudio& Audio, bool RetryUntilItRecords = false);
    bool CreateDataStreams();
    void StartRecClick();
    void StopRecClick();
    void PauseRecClick();
    void Button2Click();
    void StartPlayClick();
    void StopPlayClick();
    void PlayFileClick();
    void RecFileClick();
    void SaveToFileClick();
    void cbLoopClick();
    void Button1Click();
    void SpeedButton1Click();
    void QueryClick();
    void KeepBlock(TBlockUpdate& Update);
    void PlayLatestBlock(TBlockUpdate& Update);
    std::uint16_t LoopArgument() const;
    // A file command: the component, the chosen file's path for the file system and its name.
    using TFileCommand =
        std::function<void(audio::TAudio&, const std::string& Path, const QString& Name)>;
    void WithChosenFile(QFileDialog* dialog, const TFileCommand& command);
    QFileDialog* OpenDialog();
    QFileDialog* SaveDialog();
    bool PlayChosenFile(audio::TAudio& audio, const std::string& path, const QString& name);

    QWidget* FWindow;
    TCommandControls FControls;
    TCommandedParts FParts;
    const bool FFullWindow;
    TRecentBlocks FRecent;
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
};

}  // namespace kolebnik::ui
