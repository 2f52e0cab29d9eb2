#include "ui/MainWindow.h"

#include <QAction>
#include <QMetaObject>
#include <QScrollArea>
#include <QVBoxLayout>

#include "settings/InputChoice.h"
#include "ui/AboutWindow.h"
#include "ui/HandlerGuard.h"
#include "ui/Keyboard.h"
#include "ui/ScreenFit.h"

namespace kolebnik::ui {
namespace {

constexpr int kClientWidth = 1095;
constexpr int kClientHeight = 709;
constexpr QPoint kDesignedPosition{255, 210};

TBlockFormat FormatOf(const audio::TRecorder& recorder) {
    return {recorder.BitsPerSample() == audio::TBPS::_16 ? 16 : 8,
            recorder.Channels() == audio::TChannels::Stereo ? 2 : 1,
            static_cast<std::int32_t>(recorder.SampleRate())};
}

TMainControls ControlsOn(QWidget* client) {
    client->setObjectName("ClientArea");
    TMainControls controls;
    controls.SetupControls(client);
    return controls;
}

}  // namespace

TMainWindow::TMainWindow(const QString& FirstArgument, bool FineMode, TInputChoice Input)
    : FClient(new QWidget),
      FControls(ControlsOn(FClient)),
      FFullWindow(FirstArgument == "tq"),
      FInput(std::move(Input)),
      FAudio(this),
      FLog(FControls.Memo1),
      FStatus(FControls.Commands),
      LeftData(FSound.LeftData),
      RightData(FSound.RightData),
      LoopOnce(FSound.LoopOnce),
      PlayThrough(FSound.PlayThrough) {
    setObjectName("MainForm");
    setWindowTitle("v 1.01 Колебник");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetUpClientArea();
    ApplyKeyboardDefaults(this);
    AddQuitShortcut(this);
    FClient->setFixedSize(kClientWidth, kClientHeight);
    FitToScreen();

    FPanel = std::make_unique<TMeasuringPanel>(this, FControls.Panel, FSession, FLog, FineMode,
                                               FInput.Name, FInput.CalibrationName);
    FMixer = std::make_unique<TMixerConsole>(
        FControls.Mixer, FAudio, FLog,
        [this](audio::TAudio& audio) { return FWatch->ReopenMixer(audio); });
    FWatch = std::make_unique<TInputWatch>(
        this, TWatchedParts{FAudio, FSession, *FPanel, *FMixer, FStatus, FLog}, FFullWindow);
    FCommands = std::make_unique<TPanelCommands>(
        this, FControls.Commands, TCommandedParts{FAudio, FSound, *FWatch, FStatus, FLog},
        FFullWindow);
    FBlocks = std::make_unique<TBlockUpdates>(this, FFullWindow, FSound.PlayThrough,
                                              [this](TBlockUpdate& Update) { ShowBlock(Update); });
    FSession.AddConsumer(*FBlocks);
    connect(FControls.Panel.SpeedButton2, &QToolButton::clicked, this,
            [this] { Guarded([this] { ShowAbout(); }); });
    CreateAudio();
    AddInputDeviceAction();
    AddMenuKeys(this, [this] { Guarded([this] { FPanel->ShowMenu(); }); });
    Guarded([this] { FormCreate(); });
}

// The component goes first: once it is destroyed, its recorder has stopped and no block can
// reach the session's consumers, the window's parts, any more.
TMainWindow::~TMainWindow() {
    Guarded([this] { FormDestroy(); });
    FAudio.Release();
}

// The component, as the window's stored values have it, reporting to the window's parts.
void TMainWindow::CreateAudio() {
    audio::TAudio& audio = FAudio.Make();
    FPanel->SetOwnFormat(FormatOf(audio.Recorder()));
    ConnectAudioEvents(audio);
}

void TMainWindow::ConnectAudioEvents(audio::TAudio& Audio) {
    // Capture thread: the block is copied and counted before the recorder hands its buffer
    // back.
    Audio.OnRecord = [this](const audio::TRecordedBlock& Block) {
        Guarded([&] {
            FSession.Record(Block.Left, Block.Right, Block.Size, BlockFormatOf(Block.Format));
        });
    };
    Audio.OnMixerChange = [this](std::uint16_t Destination, std::uint16_t Source) {
        Guarded([&] { FMixer->MixerChanged(Destination, Source); });
    };
    Audio.OnBufferPlayed = [this] { Guarded([&] { FCommands->BufferPlayed(); }); };
    Audio.OnPlayed = [this] { Guarded([&] { FCommands->Played(); }); };
    Audio.OnLiveFileError = [this](const std::string& Message) {
        Guarded([&] { FCommands->LiveFileError(Message); });
    };
    Audio.OnLiveFileGap = [this](const std::string& Line) { Guarded([&] { FLog.Add(Line); }); };
    Audio.OnSoundLost = [this](const audio::TSoundLoss& Loss) {
        Guarded([&] { FWatch->SoundLost(Loss); });
    };
    Audio.OnRecordStopped = [this](const std::string& Reason) {
        Guarded([&] { FWatch->RecordStopped(Reason); });
    };
    Audio.OnMixerLost = [this] { Guarded([this] { FWatch->MixerLost(); }); };
    Audio.OnPlayStopped = [this](const std::string& Reason) {
        Guarded([&] { FCommands->PlayStopped(Reason); });
    };
}

void TMainWindow::FormCreate() {
    FAudio.With([this](audio::TAudio& audio) { FMixer->Fill(audio); });
    FCommands->TrigLvlChange();
    LogInputDevice();
    if (!FFullWindow) {
        ShowCompactWindow();
        FSession.Counter().SetDecimals(0);
    }
    FPanel->ShowDecimalsInUse();
    // A meter started before its device is there (a desktop session whose sound server comes
    // up later) waits for it as for a device that went away.
    FCommands->StartRecording(true);
}

void TMainWindow::FormDestroy() {
    FSound.LeftData.reset();
    FSound.RightData.reset();
}

void TMainWindow::ButtonStatus(const QString& Value) {
    FStatus.Show(Value, FWatch->Retrying());
}

void TMainWindow::FormActivate() {
    FMixer->ShowChosenLine();
}

// Only the measuring panel stays in view; the test panel's controls are hidden, so that
// neither the mouse nor the keyboard reaches them.
void TMainWindow::ShowCompactWindow() {
    for (QWidget* control : FControls.TestPanel()) {
        control->hide();
    }
    FClient->setFixedSize(FControls.Panel.Panel1->size());
    FitToScreen();
}

// The controls keep their fixed places on a client area of fixed size, in a scroll area that
// is the window's whole content: where the screen is too small (a high scale factor) the
// window scrolls rather than hiding what lies beyond the screen's edge.
void TMainWindow::SetUpClientArea() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("ScrollArea");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(FClient);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

// As large as the client area where the screen has room, else as the screen less the frame
// the desktop adds (title bar and borders); at the designed position, moved in as far as the
// screen needs. The window is not resizable.
void TMainWindow::FitToScreen() {
    setFixedSize(FClient->size());
    FitOnScreen(this, FClient->size());
    PlaceOnScreen(this, kDesignedPosition);
}

// Each block in the order the capture thread handed them over: the measuring panel first,
// then the test panel.
void TMainWindow::ShowBlock(TBlockUpdate& Update) {
    FPanel->ShowFormat(Update.Format);
    if (Update.Scope) {
        const TScopeRedraw redraw = ScopeRedrawOf(*Update.Scope);
        FPanel->ShowTrace(redraw.Trace);
        FCommands->ShowRaw(redraw);
    }
    FCommands->ShowBlock(Update);
}

TAboutWindow& TMainWindow::About() {
    auto* about = findChild<TAboutWindow*>(QString(), Qt::FindDirectChildrenOnly);
    return about != nullptr ? *about : *new TAboutWindow(this);
}

void TMainWindow::ShowAbout() {
    TAboutWindow& about = About();
    about.show();
    about.raise();
    about.activateWindow();
}

void TMainWindow::AddInputDeviceAction() {
    if (!FInput.Switch.List || !FInput.Switch.Install) {
        return;
    }
    FPanel->Menu()->addSeparator();
    QAction* input = FPanel->Menu()->addAction("Input device…");
    input->setObjectName("InputDeviceAction");
    connect(input, &QAction::triggered, this, [this] { Guarded([this] { InputDeviceClick(); }); });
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
        FLog.Add("Input device: " + FInput.Name);
    }
}

// The component goes with the devices of the driver it was made on: a driver is put in place
// only while none of its devices is open. A command of the component under way (one that
// waits for a device, letting this run) is let finish first.
void TMainWindow::SwitchInput(const std::string& Name) {
    if (FAudio.Busy()) {
        QMetaObject::invokeMethod(
            this, [this, Name] { Guarded([&] { SwitchInput(Name); }); }, Qt::QueuedConnection);
        return;
    }
    FAudio.Release();
    std::string error;
    const std::optional<std::string> calibration = FInput.Switch.Install(Name, error);
    if (calibration) {
        FInput.Name = Name;
        FInput.CalibrationName = *calibration;
        FPanel->SetInput(Name, *calibration);
        if (!settings::TInputChoiceStore().Save(Name, error)) {
            FLog.Add(error);
        }
    } else {
        FLog.Add("Input device " + Name + " not used: " + error);
    }
    FSession.RecordingStopped();
    FWatch->StartAfresh();
    CreateAudio();
    LogInputDevice();
    FAudio.With([this](audio::TAudio& audio) { FMixer->Fill(audio); });
    FormActivate();
    FCommands->StartRecording(true);
}

// Activation shows the mixer's chosen line. A new desktop palette (the user switched between a
// light and a dark theme) arrives as a change of the window's own palette: the controls' system
// colours follow once every control has been told of it.
void TMainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Guarded([this] { FormActivate(); });
    }
    if (event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ApplicationPaletteChange) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                FControls.ApplySystemColours();
                FPanel->ApplyColours();
            },
            Qt::QueuedConnection);
    }
}

}  // namespace kolebnik::ui
