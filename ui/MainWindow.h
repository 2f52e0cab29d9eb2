#pragma once
// The main window: the measuring panel (readout, bar, period indicator, decimals box, About
// button, scope) and, in the full window, the test panel. It owns the audio component and the
// measuring session the recorder feeds, shows the counter's results and every recorded block's
// scope, status blink and peak.

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "measure/BlockConsumer.h"
#include "measure/MeasuringSession.h"
#include "measure/RecentBlocks.h"
#include "platform/streams.h"
#include "ui/FineReadout.h"
#include "ui/InputDeviceDialog.h"
#include "ui/Instrument.h"
#include "ui/MainLayout.h"
#include "ui/QueuedCall.h"
#include "ui/ReadoutMarks.h"

namespace kolebnik::ui {

class TAboutWindow;

class TMainWindow : public QWidget, private BlockConsumer, private TMainControls {
    Q_OBJECT
  public:
    // FirstArgument is the first command-line argument: exactly "tq" keeps the full window.
    // Creates the component, applies its stored values and runs FormCreate, which starts
    // recording. UI thread, with the sound driver and the message hooks installed.
    // FineMode starts the panel in fine mode (see TFineReadout). Input is the device recorded
    // from, and with its Switch the others the readout's menu offers ("Input device…").
    explicit TMainWindow(const QString& FirstArgument, bool FineMode = false,
                         TInputChoice Input = {});
    ~TMainWindow() override;

    // Shows the state of the test panel: the text in Status and the buttons of that state.
    void ButtonStatus(const QString& Value);

    // The desktop's log-out or a termination signal: the component gets the shutdown query and
    // destroys itself, finishing a live WAV file. Deferred while a command of the component is
    // under way, so that it is never destroyed under its own call.
    void EndSession();

    // Records from the device Name (as -D takes it) from now on: the component is made
    // anew on the driver put in place for it, and measuring starts afresh. The choice is
    // remembered for the next start. A name the driver refuses is said in the log; recording
    // then goes on from the device before.
    void SwitchInput(const std::string& Name);
    const std::string& InputName() const { return FInput.Name; }

    // The component; null once it destroyed itself on the shutdown query.
    audio::TAudio* Audio() const { return Audio1.get(); }
    bool FullWindow() const { return FFullWindow; }
    // The About window, made when first asked for: building it (its icon is looked up in the
    // desktop's theme) would hold up the window's first showing.
    TAboutWindow& About();
    // The fixed layout's area, which the window scrolls when the screen is too small for it.
    QWidget* ClientArea() const { return FClient; }
    // The window's own meter and the handler that feeds it each recorded block.
    const TRecordBlockHandler& BlockHandler() const { return FSession.Blocks(); }
    const TFrequencyCounter& Counter() const { return FSession.Counter(); }

    // Handlers.
    void FormCreate(const QString& FirstArgument);
    void FormDestroy();
    void StartRecClick();
    void StopRecClick();
    void PauseRecClick();
    void TrigLvlChange();
    void CheckBox_ZapClick();
    void Timer1Timer();
    void Button2Click();
    void SpeedButton2Click();
    // The recorder's OnRecord, on the capture thread: the block goes to the measuring session.
    void Audio1Record(const audio::TRecordedBlock& Block);
    // The component's OnRecordStopped: recording ended without being asked. The reason is
    // said, and RetryTimer tries the device again until it records (in the full window until
    // the user starts or stops recording himself).
    void Audio1RecordStopped(const std::string& Reason);
    // The component's OnPlayStopped: the output device did not answer and was let go.
    void Audio1PlayStopped(const std::string& Reason);
    void RetryTimerTimer();
    // No new result for a while: the readout no longer looks live.
    void StaleTimerTimer();

    // The mixer console: the chosen line (DestSel's and SourceSel's item indexes) shown in the
    // bars, Link and Mute, and written when the user moves a bar or ticks a box. FormActivate
    // runs on every activation of the window; NewVol writes the bars (LeftMoved: the left one
    // moved).
    void FormActivate();
    void NewVol(bool LeftMoved);
    void LeftScrollChange();
    void RightScrollChange();
    void cbLinkClick();
    void cbMuteClick();
    void SourceSelChange();
    void DestSelChange();
    // The component's OnMixerChange: a control of the line (Destination, Source) changed.
    void Audio1MixerChange(std::uint16_t Destination, std::uint16_t Source);

    // The playback, file and query commands.
    void StartPlayClick();
    void StopPlayClick();
    void PlayFileClick();
    void RecFileClick();
    void SaveToFileClick();
    void cbLoopClick();
    void Button1Click();
    void SpeedButton1Click();
    void QueryClick();
    // The player's OnBufferPlayed, on the wave-output driver's thread: the colour change is
    // queued to the UI thread.
    void Audio1BufferPlayed();
    // The player's OnPlayed, on the UI thread.
    void Audio1Played();
    // The recorder's OnLiveFileError, on the UI thread: the live file stopped on a failed write.
    void Audio1LiveFileError(const std::string& Message);
    // The recorder's OnSoundLost, on the capture thread: the log says how much, and no result
    // spans it.
    void Audio1SoundLost(const audio::TSoundLoss& Loss);

    // Each result of the counter with the fine estimate of the sound it counted, on the UI
    // thread in the counter's order: the readout, the bar and the flash show it as the counter
    // made it, marked with how far it can be trusted (see TReadoutMarks).
    void ShowCheckedResult(const TCheckedResult& Result);

    // Recorded sound for the play and save commands: in the full window the recent past of
    // both channels (see TRecentBlocks), in play-through mode the latest block only; in the
    // compact window they stay empty. Created by the record commands, UI thread only.
    std::unique_ptr<platform::TRingStream> LeftData;
    std::unique_ptr<platform::TRingStream> RightData;
    bool LoopOnce = false;
    // Read on the capture thread too.
    std::atomic<bool> PlayThrough{false};

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // Live: results come. Stale: the shown value is old. NoInput (compact window): the device
    // is lost, a word instead of digits.
    enum class TReadoutLook { Live, Stale, NoInput };

    // What one block changes on the UI thread, carried by value from the capture thread.
    struct TBlockUpdate {
        std::optional<TScopeSnapshot> Scope;
        std::vector<std::uint8_t> Left;
        std::vector<std::uint8_t> Right;
        bool HasRight = false;
        std::int64_t LeftBytesPerSecond = 0;
        TBlockFormat Format;
    };

    void CreateAudio();
    void InputDeviceClick();
    void LogInputDevice();
    void ConnectHandlers();
    void ConnectTypedText();
    void ConnectAudioEvents();
    void FillSourceSel(audio::TAudio& audio);
    void DeselectTypedText(QComboBox* box);
    std::uint16_t ChosenDestination() const;
    std::uint16_t ChosenSource() const;
    void RecordWithNewStreams(audio::TAudio& audio, bool RetryUntilItRecords = false);
    std::uint16_t LoopArgument() const;
    // A file command: the component, the chosen file's path for the file system and its name.
    using TFileCommand =
        std::function<void(audio::TAudio&, const std::string& Path, const QString& Name)>;
    void WithChosenFile(QFileDialog* dialog, const TFileCommand& command);
    // Made when first used, not with the window.
    QFileDialog* OpenDialog();
    QFileDialog* SaveDialog();
    bool PlayChosenFile(audio::TAudio& audio, const std::string& path, const QString& name);
    void ShowCompactWindow();
    void SetUpClientArea();
    void FitToScreen();
    // The session's consumer: what the block changes on the screen is queued to the UI thread.
    void BlockArrived(const TMeasuredBlock& Block) override;
    bool ShowsScope() const override { return true; }
    void ShowBlock(TBlockUpdate& Update);
    void ShowClassicReadout();
    void FineSwitched(bool On);
    void ShowFineMarks(const TFineResult& Reading);
    void ShowDecimalsInUse();
    void WatchFormat(const TBlockFormat& Format);
    void ShowRedraw(const TScopeRedraw& Redraw);
    void KeepBlock(TBlockUpdate& Update);
    void PlayLatestBlock(TBlockUpdate& Update);
    void SetUpInputWatch();
    void ShowReadout(TReadoutLook Look);
    void ShowNewReadout(const QString& Text);
    void ShowLastFrequency();
    // The component's OnMixerLost: the bars stop following the device until RetryTimer has
    // opened the mixer again.
    void Audio1MixerLost();
    void RecordingFailed(const std::string& Line);
    void ShowReadoutHint();
    void TryToResume(audio::TAudio& audio);
    void InputBack();
    void KeepRetrying();
    // What a user's move writes to the chosen line; a reopened mixer shows the device's values
    // before the move is written again.
    struct TLineValues {
        std::uint16_t Left = 0;
        std::uint16_t Right = 0;
        bool Mute = false;
    };
    bool WriteChosenLine(audio::TAudio& audio, const TLineValues& Values);
    void FillMixerBoxes(audio::TAudio& audio);
    std::string ReopenMixer(audio::TAudio& audio);
    bool CreateDataStreams();
    void Log(const std::string& Line);
    void ReportRecordingProblem(const std::string& Text);
    void Log(const QString& Line);
    void ReleaseAudio();

    // Runs a command on the component when it still exists; see EndSession.
    void WithAudio(const std::function<void(audio::TAudio&)>& command);

    QWidget* FClient = nullptr;  // owned by the scroll area
    // Before the component, so that it outlives the recorder that feeds it.
    TMeasuringSession FSession;
    std::unique_ptr<audio::TAudio> Audio1;
    std::unique_ptr<TFineReadout> FFine;    // before recording starts: the capture thread uses it
    std::unique_ptr<TReadoutMarks> FMarks;  // the counter's display, made before recording starts
    TBlockFormat FOwnFormat;                // the recorder's, from its stored values
    TReadingMarks FClassicMarks;            // of the counter's last result shown
    std::unique_ptr<TInstrument> FInstrument;  // gone before the readout it takes readings from
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    TRecentBlocks FRecent;
    // Set by FormCreate before recording starts, read by the capture thread afterwards.
    bool FFullWindow = true;
    QMessageBox* FProblemBox = nullptr;  // owned by the window as its child
    // Owned by the window as its children.
    QTimer* RetryTimer = nullptr;
    QTimer* StaleTimer = nullptr;
    // What RetryTimer is bringing back: recording (until it records or the user starts or
    // stops recording himself), and the mixer (until it opens: it went with its device).
    bool FRetryRecording = false;
    bool FMixerLost = false;
    TReadoutLook FReadoutLook = TReadoutLook::Live;
    QString FInputProblem;  // why recording stopped, while it is tried again
    TInputChoice FInput;
    TInputDeviceDialog* FInputDialog = nullptr;  // owned by the window once made
    int FAudioCalls = 0;
    bool FEndSessionPending = false;
};

}  // namespace kolebnik::ui
