#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "measure/NumberFormat.h"
#include "platform/messages.h"
#include "platform/mm/mm.h"
#include "ui/AboutWindow.h"
#include "ui/Colours.h"
#include "ui/HandlerGuard.h"
#include "ui/Keyboard.h"
#include "ui/QueuedCall.h"
#include "ui/ScreenFit.h"
#include "ui/WaveFileDialog.h"

namespace kolebnik::ui {
namespace {

constexpr int kClientWidth = 1095;
constexpr int kClientHeight = 709;
constexpr QPoint kDesignedPosition{255, 210};
constexpr int kPeakFullScale = 32768;
// The recorded sound kept for playing and saving.
constexpr std::int64_t kKeepSeconds = 5 * 60;

void FillComboBox(QComboBox* box, const std::vector<std::string>& names) {
    box->clear();
    for (const std::string& name : names) {
        box->addItem(QString::fromStdString(name));
    }
    box->setCurrentIndex(0);
}

// The left peak of the recording destination's own line; 0 when it cannot be read.
std::int32_t LeftPeak(audio::TAudio* audio) {
    std::int32_t first = 0;
    std::int32_t second = 0;
    return audio != nullptr && audio->Mixer().GetLinePeak(1, 0, first, second) ? first : 0;
}

TBlockFormat FormatOf(const audio::TRecorder& recorder) {
    return {recorder.BitsPerSample() == audio::TBPS::_16 ? 16 : 8,
            recorder.Channels() == audio::TChannels::Stereo ? 2 : 1,
            static_cast<std::int32_t>(recorder.SampleRate())};
}

bool SameFormat(const TBlockFormat& one, const TBlockFormat& other) {
    return one.BitsPerSample == other.BitsPerSample && one.Channels == other.Channels &&
           one.SampleRate == other.SampleRate;
}

std::vector<std::uint8_t> Copied(const void* data, std::uint16_t bytes) {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(begin, begin + bytes);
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

TMainWindow::TMainWindow(const QString& FirstArgument, bool FineMode, TInputChoice Input)
    : FRecent(kKeepSeconds), FInput(std::move(Input)) {
    setObjectName("MainForm");
    setWindowTitle("v 1.01 Колебник");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetUpClientArea();
    ApplyKeyboardDefaults(this);
    AddQuitShortcut(this);
    FClient->setFixedSize(kClientWidth, kClientHeight);
    FitToScreen();

    CreateAudio();
    FMarks = std::make_unique<TReadoutMarks>(
        ST_Fr, Gauge_Fr, FSession.Counter(),
        [this](const TCheckedResult& Result) { ShowCheckedResult(Result); });
    FSession.Counter().SetDisplay(&FMarks->Check());
    FSession.AddConsumer(FMarks->Check());

    ConnectHandlers();
    SetUpInputWatch();
    FFine = std::make_unique<TFineReadout>(
        TReadoutControls{ST_Fr, Gauge_Fr, Shape_1Sek, Timer1},
        [this](const QString& Text) { ShowNewReadout(Text); }, [this] { ShowClassicReadout(); });
    FFine->SetMarks([this](const TFineResult& Reading) { ShowFineMarks(Reading); });
    connect(FFine.get(), &TFineReadout::Switched, this,
            [this](bool On) { Guarded([this, On] { FineSwitched(On); }); });
    FFine->SetOn(FineMode);
    FSession.AddConsumer(*FFine);
    FSession.AddConsumer(*this);
    FInstrument = std::make_unique<TInstrument>(this, ST_Fr, *FFine, FInput.CalibrationName);
    FFine->SetTake(
        [this](const TFineResult& Result, std::int64_t EndSample, std::int32_t SampleRate) {
            return FInstrument->TakeFine(Result, EndSample, SampleRate);
        });
    connect(FInstrument.get(), &TInstrument::Problem, this,
            [this](const QString& Text) { Log(Text); });
    if (FInput.Switch.List && FInput.Switch.Install) {
        FFine->Menu()->addSeparator();
        QAction* input = FFine->Menu()->addAction("Input device…");
        input->setObjectName("InputDeviceAction");
        connect(input, &QAction::triggered, this,
                [this] { Guarded([this] { InputDeviceClick(); }); });
    }
    AddMenuKeys(this, [this] { Guarded([this] { FFine->ShowMenu(); }); });
    // Until the first result the layout's text is no reading.
    ShowReadout(TReadoutLook::Stale);
    ShowReadoutHint();
    Timer1->start();
    Guarded([&] { FormCreate(FirstArgument); });
}

// The component goes first: once it is destroyed, its recorder has stopped and no block can
// reach the counter, whose display is this window, any more.
TMainWindow::~TMainWindow() {
    Guarded([this] { FormDestroy(); });
    ReleaseAudio();
}

// The component, as the window's stored values have it, reporting to the window.
void TMainWindow::CreateAudio() {
    Audio1 = std::make_unique<audio::TAudio>([this](audio::TAudio*) { ReleaseAudio(); });
    audio::ApplyMainWindowStoredValues(*Audio1);
    FOwnFormat = FormatOf(Audio1->Recorder());
    ConnectAudioEvents();
}

void TMainWindow::ConnectHandlers() {
    const auto on = [this](auto* control, auto signal, void (TMainWindow::*handler)()) {
        connect(control, signal, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    on(StartRec, &QPushButton::clicked, &TMainWindow::StartRecClick);
    on(StopRec, &QPushButton::clicked, &TMainWindow::StopRecClick);
    on(PauseRec, &QToolButton::clicked, &TMainWindow::PauseRecClick);
    // Like the toolkit the layout was made for, Qt raises these only when the value changes.
    on(TrigLvl, &QScrollBar::valueChanged, &TMainWindow::TrigLvlChange);
    on(CheckBox_Zap, &QCheckBox::stateChanged, &TMainWindow::CheckBox_ZapClick);
    on(Timer1, &QTimer::timeout, &TMainWindow::Timer1Timer);
    on(Button2, &QPushButton::clicked, &TMainWindow::Button2Click);
    on(SpeedButton2, &QToolButton::clicked, &TMainWindow::SpeedButton2Click);

    on(LeftScroll, &QScrollBar::valueChanged, &TMainWindow::LeftScrollChange);
    on(RightScroll, &QScrollBar::valueChanged, &TMainWindow::RightScrollChange);
    on(cbLink, &QCheckBox::toggled, &TMainWindow::cbLinkClick);
    on(cbMute, &QCheckBox::toggled, &TMainWindow::cbMuteClick);
    // Setting a combo box's items or index from code raises nothing: only the user's choice.
    on(DestSel, &QComboBox::activated, &TMainWindow::DestSelChange);
    on(SourceSel, &QComboBox::activated, &TMainWindow::SourceSelChange);
    ConnectTypedText();

    on(StartPlay, &QPushButton::clicked, &TMainWindow::StartPlayClick);
    on(StopPlay, &QPushButton::clicked, &TMainWindow::StopPlayClick);
    on(PlayFile, &QPushButton::clicked, &TMainWindow::PlayFileClick);
    on(RecFile, &QPushButton::clicked, &TMainWindow::RecFileClick);
    on(SaveToFile, &QPushButton::clicked, &TMainWindow::SaveToFileClick);
    on(Query, &QPushButton::clicked, &TMainWindow::QueryClick);
    on(cbLoop, &QCheckBox::toggled, &TMainWindow::cbLoopClick);
    on(Button1, &QPushButton::clicked, &TMainWindow::Button1Click);
    // Raised by its group when Pause Rec is pressed, without a click: the handler does not run.
    on(SpeedButton1, &QToolButton::clicked, &TMainWindow::SpeedButton1Click);
}

void TMainWindow::ConnectAudioEvents() {
    Audio1->OnRecord = [this](const audio::TRecordedBlock& Block) {
        Guarded([&] { Audio1Record(Block); });
    };
    Audio1->OnMixerChange = [this](std::uint16_t Destination, std::uint16_t Source) {
        Guarded([&] { Audio1MixerChange(Destination, Source); });
    };
    Audio1->OnBufferPlayed = [this] { Guarded([&] { Audio1BufferPlayed(); }); };
    Audio1->OnPlayed = [this] { Guarded([&] { Audio1Played(); }); };
    Audio1->OnLiveFileError = [this](const std::string& Message) {
        Guarded([&] { Audio1LiveFileError(Message); });
    };
    Audio1->OnLiveFileGap = [this](const std::string& Line) { Guarded([&] { Log(Line); }); };
    Audio1->OnSoundLost = [this](const audio::TSoundLoss& Loss) {
        Guarded([&] { Audio1SoundLost(Loss); });
    };
    Audio1->OnRecordStopped = [this](const std::string& Reason) {
        Guarded([&] { Audio1RecordStopped(Reason); });
    };
    Audio1->OnMixerLost = [this] { Guarded([this] { Audio1MixerLost(); }); };
    Audio1->OnPlayStopped = [this](const std::string& Reason) {
        Guarded([&] { Audio1PlayStopped(Reason); });
    };
}

void TMainWindow::WithAudio(const std::function<void(audio::TAudio&)>& command) {
    if (!Audio1) {
        return;
    }
    struct TCall {
        TMainWindow& form;
        explicit TCall(TMainWindow& f) : form(f) { ++form.FAudioCalls; }
        ~TCall() {
            if (--form.FAudioCalls == 0 && form.FEndSessionPending) {
                form.FEndSessionPending = false;
                QMetaObject::invokeMethod(&form, &TMainWindow::EndSession, Qt::QueuedConnection);
            }
        }
    } call(*this);
    command(*Audio1);
}

// Called by the component itself on the shutdown query, and by the destructor. The pointer
// is cleared before the component's destructor runs, so whatever that destructor lets run
// (it waits for the devices by handling messages) finds no component.
void TMainWindow::ReleaseAudio() {
    Audio1.reset();
}

void TMainWindow::EndSession() {
    if (!Audio1) {
        return;
    }
    if (FAudioCalls > 0) {
        FEndSessionPending = true;
        return;
    }
    platform::PostMessageA(Audio1->Window(), mm::WM_QUERYENDSESSION, 0, 0);
    platform::DispatchPostedMessages();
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
                ApplySystemColours();
                FMarks->ApplyColours();
                ShowReadout(FReadoutLook);
            },
            Qt::QueuedConnection);
    }
}

void TMainWindow::FormCreate(const QString& FirstArgument) {
    WithAudio([this](audio::TAudio& audio) { FillMixerBoxes(audio); });
    TrigLvlChange();
    LeftData.reset();
    RightData.reset();
    LoopOnce = false;
    PlayThrough = false;
    FFullWindow = FirstArgument == "tq";
    LogInputDevice();
    if (!FFullWindow) {
        ShowCompactWindow();
        FSession.Counter().SetDecimals(0);
    }
    ShowDecimalsInUse();
    // A meter started before its device is there (a desktop session whose sound server comes
    // up later) waits for it as for a device that went away.
    WithAudio([this](audio::TAudio& audio) {
        audio.Recorder().SetTriggered(false);
        RecordWithNewStreams(audio, true);
    });
}

// Only the measuring panel stays in view; the test panel's controls are hidden, so that
// neither the mouse nor the keyboard reaches them.
void TMainWindow::ShowCompactWindow() {
    for (QWidget* control : TestPanel()) {
        control->hide();
    }
    FClient->setFixedSize(Panel1->size());
    FitToScreen();
}

// The controls keep their fixed places on a client area of fixed size, in a scroll area that
// is the window's whole content: where the screen is too small (a high scale factor) the
// window scrolls rather than hiding what lies beyond the screen's edge.
void TMainWindow::SetUpClientArea() {
    FClient = new QWidget;
    FClient->setObjectName("ClientArea");
    SetupControls(FClient);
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

void TMainWindow::FillMixerBoxes(audio::TAudio& audio) {
    // Both name lists are one shared list of the mixer: copied before the next call.
    const std::vector<std::string> destinations = audio.Mixer().DestinationNames();
    FillComboBox(DestSel, destinations);
    FillSourceSel(audio);
}

// The chosen destination's lines, its own line chosen (none when it has no lines).
void TMainWindow::FillSourceSel(audio::TAudio& audio) {
    const std::vector<std::string> sources = audio.Mixer().SourceNames(ChosenDestination());
    FillComboBox(SourceSel, sources);
}

void TMainWindow::FormDestroy() {
    LeftData.reset();
    RightData.reset();
}

void TMainWindow::StartRecClick() {
    WithAudio([this](audio::TAudio& audio) {
        audio.Recorder().SetTriggered(false);
        RecordWithNewStreams(audio);
    });
}

// The common end of the commands that start recording ("Start Record", "Record File", "P R",
// "R P"). A recorder that was paused stays paused across Stop and Start, while "Recording"
// shows Pause Rec released: the recorder is resumed to match what the button shows. The user
// takes over from a retry under way; a device that did not open is tried again when asked,
// and always in the compact window, where nobody can press Start Record.
void TMainWindow::RecordWithNewStreams(audio::TAudio& audio, bool RetryUntilItRecords) {
    FRetryRecording = false;
    if (!audio.Recorder().Start()) {
        FRetryRecording = RetryUntilItRecords || !FFullWindow;
        // A mixer that did not open with the component is most likely away with the device.
        FMixerLost = FMixerLost || (FRetryRecording && !audio.Mixer().MixerOpen());
        KeepRetrying();
        RecordingFailed(audio.ErrorMsg());
        return;
    }
    // The device is back: so is the mixer that went with it.
    if (FMixerLost) {
        ReopenMixer(audio);
    }
    KeepRetrying();
    LeftData.reset();
    RightData.reset();
    if (!CreateDataStreams()) {
        if (!audio.Recorder().Stop()) {
            Log(audio.ErrorMsg());
        }
        return;
    }
    audio.Recorder().Resume();
    ButtonStatus("Recording");
}

bool TMainWindow::CreateDataStreams() {
    try {
        LeftData = std::make_unique<platform::TRingStream>();
        RightData = std::make_unique<platform::TRingStream>();
        return true;
    } catch (const std::bad_alloc&) {
        LeftData.reset();
        RightData.reset();
        return false;
    }
}

void TMainWindow::StopRecClick() {
    FRetryRecording = false;
    KeepRetrying();
    WithAudio([this](audio::TAudio& audio) {
        if (!audio.Recorder().Stop()) {
            Log(audio.ErrorMsg());
        }
        ButtonStatus("Idle");
    });
}

void TMainWindow::PauseRecClick() {
    WithAudio([this](audio::TAudio& audio) {
        if (PauseRec->isChecked()) {
            audio.Recorder().Pause();
        } else {
            audio.Recorder().Resume();
        }
    });
}

void TMainWindow::ButtonStatus(const QString& Value) {
    Status->setText(Value);
    SetStatusColour(clBlack);
    for (QWidget* button :
         std::initializer_list<QWidget*>{StartRec, StopRec, PauseRec, StartPlay, StopPlay, PlayFile,
                                         RecFile, SaveToFile, Query}) {
        button->setEnabled(false);
    }
    if (Value == "Idle") {
        for (QWidget* button : std::initializer_list<QWidget*>{StartRec, StartPlay, PlayFile,
                                                               RecFile, SaveToFile, Query}) {
            button->setEnabled(true);
        }
        // While a lost device is tried again, Stop Record is how the user says not to resume.
        StopRec->setEnabled(FRetryRecording);
    } else if (Value == "Recording") {
        StopRec->setEnabled(true);
        PauseRec->setEnabled(true);
        PauseRec->setChecked(false);
    } else if (Value == "Playing") {
        StopPlay->setEnabled(true);
    }
}

// Slider position p, 0 at the top: the level is the share (100 - p) / 100 of full scale, on
// the recorder's own scale (8-bit samples are unsigned around 127).
void TMainWindow::TrigLvlChange() {
    WithAudio([this](audio::TAudio& audio) {
        audio::TRecorder& recorder = audio.Recorder();
        const double share = (100 - TrigLvl->value()) / 100.0;
        const std::int32_t level = recorder.BitsPerSample() == audio::TBPS::_16
                                       ? RoundHalfEven(share * 32767)
                                       : RoundHalfEven(share * 127) + 127;
        recorder.SetTrigLevel(static_cast<std::uint16_t>(level));
    });
}

// Unchecked, grayed, checked: 0, 1, 2 decimals. Qt's three-state box moves through its
// states in that order, so clicks give 1, 2, 0.
void TMainWindow::CheckBox_ZapClick() {
    const Qt::CheckState state = CheckBox_Zap->checkState();
    const int decimals = state == Qt::Checked ? 2 : state == Qt::PartiallyChecked ? 1 : 0;
    FSession.Counter().SetDecimals(decimals);
    // The fine reading shows the digits its uncertainty supports, whatever the box says.
    if (!FFine->On()) {
        ShowLastFrequency();
    }
}

// Fine mode switched off: the counter's last result, as it showed it, with its marks.
void TMainWindow::ShowClassicReadout() {
    FMarks->Mark(FClassicMarks);
    ShowLastFrequency();
    const double frequency = Counter().Frequency();
    FMarks->ShowBar(frequency > 0.0 ? BarPosition(frequency) : Gauge_Fr->value(),
                    FClassicMarks.EmptyBar);
    ShowReadoutHint();
}

// The decimals box sets the counter's digits: in fine mode the digits follow the reading's
// uncertainty instead, so the box is not to be used there.
void TMainWindow::FineSwitched(bool On) {
    CheckBox_Zap->setEnabled(!On);
    CheckBox_Zap->setToolTip(On ? "знаков после запятой: in fine mode the digits follow the "
                                  "reading's uncertainty"
                                : "знаков после запятой");
    if (On) {
        FMarks->Clear();
        ShowReadoutHint();
    } else {
        ShowDecimalsInUse();
    }
}

void TMainWindow::ShowFineMarks(const TFineResult& Reading) {
    FMarks->MarkFine(Reading);
    FMarks->ShowBar(Gauge_Fr->value(), !Reading.HasFrequency());
    ShowReadout(FReadoutLook);
    ShowReadoutHint();
}

// The box shows the digits the counter uses: checked 2, grayed 1, unchecked 0. Setting it is
// no click.
void TMainWindow::ShowDecimalsInUse() {
    const QSignalBlocker quiet(CheckBox_Zap);
    const std::int32_t decimals = Counter().Decimals();
    CheckBox_Zap->setCheckState(decimals == 2   ? Qt::Checked
                                : decimals == 1 ? Qt::PartiallyChecked
                                                : Qt::Unchecked);
}

void TMainWindow::Timer1Timer() {
    SetFaceColour(Shape_1Sek, clBtnFace);
    Timer1->stop();
}

// Ends the event loop; main then destroys the windows and with them the component.
void TMainWindow::Button2Click() {
    QCoreApplication::exit(0);
}

TAboutWindow& TMainWindow::About() {
    auto* about = findChild<TAboutWindow*>(QString(), Qt::FindDirectChildrenOnly);
    return about != nullptr ? *about : *new TAboutWindow(this);
}

void TMainWindow::SpeedButton2Click() {
    TAboutWindow& about = About();
    about.show();
    about.raise();
    about.activateWindow();
}

// Capture thread. The block is copied and counted before the recorder hands its buffer back.
void TMainWindow::Audio1Record(const audio::TRecordedBlock& Block) {
    FSession.Record(Block.Left, Block.Right, Block.Size, BlockFormatOf(Block.Format));
}

// Capture thread. Everything the block changes on the screen goes to the UI thread by value,
// queued behind the counter's display calls, and is worked out there: the scope's trace from
// its snapshot, the peak meter (no call into the sound front is made from a callback, and the
// mixer may be reopened while recording runs).
void TMainWindow::BlockArrived(const TMeasuredBlock& Block) {
    TBlockUpdate update;
    if (Block.Scope) {
        update.Scope = *Block.Scope;
    }
    if (FFullWindow || PlayThrough) {
        update.Left = Copied(Block.Left, Block.Size);
        update.HasRight = Block.Right != nullptr;
        if (update.HasRight) {
            update.Right = Copied(Block.Right, Block.Size);
        }
        const int channelsInLeft = update.HasRight ? 1 : Block.Format.Channels;
        update.LeftBytesPerSecond = std::int64_t{Block.Format.SampleRate} *
                                    (Block.Format.BitsPerSample / 8) * channelsInLeft;
    }
    update.Format = Block.Format;
    QueueCall(this, [this, update = std::move(update)]() mutable {
        Guarded([&] { ShowBlock(update); });
    });
}

void TMainWindow::ShowBlock(TBlockUpdate& Update) {
    WatchFormat(Update.Format);
    if (Update.Scope) {
        ShowRedraw(ScopeRedrawOf(*Update.Scope));
    }
    // The compact window hides the test panel: nothing there is kept up to date.
    if (FFullWindow) {
        SetStatusColour(TextColour(Status) == clYellow ? clGreen : clYellow);
        // The driver publishes the peak of the last block it captured: this one, or at most
        // one captured since.
        Gauge1->setValue(std::clamp(LeftPeak(Audio1.get()), 0, kPeakFullScale));
    }
    if (PlayThrough) {
        PlayLatestBlock(Update);
    } else if (FFullWindow) {
        KeepBlock(Update);
    }
}

void TMainWindow::ShowRedraw(const TScopeRedraw& Redraw) {
    Chart2->Replace(Redraw.Trace);
    if (!FFullWindow) {
        return;
    }
    Chart1->Replace(Redraw.Raw);
    SetAutoSizedText(Label4, Redraw.Label4);
    SetAutoSizedText(Label5, Redraw.Label5);
}

void TMainWindow::KeepBlock(TBlockUpdate& Update) {
    if (!LeftData) {
        return;
    }
    FRecent.Append(*LeftData, Update.HasRight ? RightData.get() : nullptr, Update.Left,
                   Update.Right, Update.LeftBytesPerSecond);
}

void TMainWindow::PlayLatestBlock(TBlockUpdate& Update) {
    if (!LeftData) {
        return;
    }
    Overwrite(*LeftData, Update.Left);
    if (RightData) {
        Overwrite(*RightData, Update.Right);
    }
    WithAudio([this](audio::TAudio& audio) {
        audio.Player().PlayData(LeftData.get(), RightData.get(), 0);
    });
}

// The compact window has no log to show it in, and a readout that simply stops would look
// like a measurement: there the problem also opens a message box (one, brought up again).
void TMainWindow::ReportRecordingProblem(const std::string& Text) {
    Log(Text);
    if (FFullWindow) {
        return;
    }
    if (FProblemBox == nullptr) {
        FProblemBox =
            new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok, this);
        FProblemBox->setObjectName("RecordingProblem");
        FProblemBox->setModal(false);
    }
    FProblemBox->setText(QString::fromStdString(Text));
    FProblemBox->show();
    FProblemBox->raise();
}

// The compact window shows no log, so a line also goes to the terminal the program was started
// from.
void TMainWindow::Log(const std::string& Line) {
    Log(QString::fromStdString(Line));
}

// A text of several lines (the mixer report) comes with CR LF between them.
void TMainWindow::Log(const QString& Line) {
    const QString line = QString(Line).replace("\r\n", "\n");
    Memo1->appendPlainText(line);
    qWarning().noquote() << line;
}

// The counter has stored this result's value before it shows any of it. A log of the
// counter's results takes it whatever the panel shows; a result counted while the recorder is
// out of its own format is not shown: the readout stays stale until it is back.
void TMainWindow::ShowCheckedResult(const TCheckedResult& Result) {
    FInstrument->TakeClassic(Result.Classic.FrequencyHz);
    if (!SameFormat(Result.Classic.Format, FOwnFormat)) {
        return;
    }
    // Kept in fine mode too, for the panel's return to the counter.
    FClassicMarks = ClassicMarks(Result);
    if (FFine->On()) {
        return;
    }
    FMarks->Mark(FClassicMarks);
    FMarks->ShowBar(Result.Classic.BarPosition, FClassicMarks.EmptyBar);
    ShowNewReadout(QString::fromStdString(Result.Classic.Readout));
    ShowReadoutHint();
    SetFaceColour(Shape_1Sek, ToQColor(Result.Classic.Indicator));
    // A running timer is not restarted: the flash ends 100 ms after it began.
    if (!Timer1->isActive()) {
        Timer1->start();
    }
}

// The recorder plays a file in the file's format ("P R"): what it records meanwhile is counted
// at another rate, so the readout is stale and says why until the recorder is back.
void TMainWindow::WatchFormat(const TBlockFormat& Format) {
    const bool foreign = !SameFormat(Format, FOwnFormat);
    if (foreign == FMarks->ForeignFormat() || FFine->On()) {
        return;
    }
    if (foreign) {
        FMarks->MarkForeignFormat(Format, FOwnFormat);
        ShowReadout(TReadoutLook::Stale);
    } else {
        FMarks->Clear();
    }
    ShowReadoutHint();
}

}  // namespace kolebnik::ui
