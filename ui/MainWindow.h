#pragma once
// The main window: the measuring panel (readout, bar, period indicator, decimals box, About
// button, scope) and, in the full window, the test panel. It owns the audio component, the
// measuring session the recorder feeds and the window's parts, each with one job: the
// measuring panel (TMeasuringPanel, the counter's display), the watch over the input
// (TInputWatch), the test panel's commands (TPanelCommands) with its status (TStatusDisplay),
// and the mixer console (TMixerConsole). The window makes them, hands each the others it
// talks to, and routes the component's events and each block's update to them.

#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

#include "audio/Audio.h"
#include "measure/MeasuringSession.h"
#include "platform/streams.h"
#include "ui/AudioHolder.h"
#include "ui/BlockUpdates.h"
#include "ui/InputDeviceDialog.h"
#include "ui/InputWatch.h"
#include "ui/MainLayout.h"
#include "ui/MeasuringPanel.h"
#include "ui/MixerConsole.h"
#include "ui/PanelCommands.h"
#include "ui/RecordedSound.h"
#include "ui/StatusDisplay.h"
#include "ui/WindowLog.h"

namespace kolebnik::ui {

class TAboutWindow;

class TMainWindow : public QWidget {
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
    // Shows the mixer's chosen line; on every activation of the window.
    void FormActivate();

    // The desktop's log-out or a termination signal: the component gets the shutdown query and
    // destroys itself, finishing a live WAV file. Deferred while a command of the component is
    // under way, so that it is never destroyed under its own call.
    void EndSession() { FAudio.EndSession(); }

    // Records from the device Name (as -D takes it) from now on: the component is made
    // anew on the driver put in place for it, and measuring starts afresh. The choice is
    // remembered for the next start. A name the driver refuses is said in the log; recording
    // then goes on from the device before.
    void SwitchInput(const std::string& Name);
    const std::string& InputName() const { return FInput.Name; }

    // The component; null once it destroyed itself on the shutdown query.
    audio::TAudio* Audio() const { return FAudio.Get(); }
    bool FullWindow() const { return FFullWindow; }
    // The About window, made when first asked for: building it (its icon is looked up in the
    // desktop's theme) would hold up the window's first showing.
    TAboutWindow& About();
    // The fixed layout's area, which the window scrolls when the screen is too small for it.
    QWidget* ClientArea() const { return FClient; }
    // The window's own meter and the handler that feeds it each recorded block.
    const TRecordBlockHandler& BlockHandler() const { return FSession.Blocks(); }
    const TFrequencyCounter& Counter() const { return FSession.Counter(); }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void FormCreate();
    void FormDestroy();
    void CreateAudio();
    void ConnectAudioEvents(audio::TAudio& Audio);
    void ShowBlock(TBlockUpdate& Update);
    void ShowCompactWindow();
    void SetUpClientArea();
    void FitToScreen();
    void ShowAbout();
    void AddInputDeviceAction();
    void InputDeviceClick();
    void LogInputDevice();

    QWidget* FClient;  // owned by the scroll area
    TMainControls FControls;
    const bool FFullWindow;
    TInputChoice FInput;
    TRecordedSound FSound;
    // Before the component, so that it outlives the recorder that feeds it.
    TMeasuringSession FSession;
    TAudioHolder FAudio;
    TWindowLog FLog;
    TStatusDisplay FStatus;
    // Made before recording starts: the capture thread reaches the session's consumers.
    std::unique_ptr<TBlockUpdates> FBlocks;
    std::unique_ptr<TMeasuringPanel> FPanel;
    std::unique_ptr<TMixerConsole> FMixer;
    std::unique_ptr<TInputWatch> FWatch;
    std::unique_ptr<TPanelCommands> FCommands;
    TInputDeviceDialog* FInputDialog = nullptr;  // owned by the window once made

  public:
    // The recorded sound, by the names the test panel's commands are known by (see
    // TRecordedSound).
    std::unique_ptr<platform::TRingStream>& LeftData;
    std::unique_ptr<platform::TRingStream>& RightData;
    bool& LoopOnce;
    std::atomic<bool>& PlayThrough;
};

}  // namespace kolebnik::ui
