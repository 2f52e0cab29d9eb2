#include "ui/MeasuringPanel.h"

#include <QSignalBlocker>
#include <QStringList>

#include "measure/NumberFormat.h"
#include "ui/Colours.h"
#include "ui/HandlerGuard.h"

namespace kolebnik::ui {
namespace {

constexpr int kStaleMs = 3000;
const char* const kReadoutHint = "частота";
// The instrument's features live on the readout's menu, which nothing else shows.
const char* const kMenuHint =
    "right-click (or the Menu key, Shift+F10) for fine resolution, trend, calibration, logging";
const char* const kNoInput = "no input";

bool SameFormat(const TBlockFormat& one, const TBlockFormat& other) {
    return one.BitsPerSample == other.BitsPerSample && one.Channels == other.Channels &&
           one.SampleRate == other.SampleRate;
}

}  // namespace

TMeasuringPanel::TMeasuringPanel(QWidget* Window, const TPanelControls& Controls,
                                 TMeasuringSession& Session, TWindowLog& Log, bool FineMode,
                                 const std::string& InputName, const std::string& CalibrationName)
    : FControls(Controls), FSession(Session), FInputName(QString::fromStdString(InputName)) {
    FMarks = std::make_unique<TReadoutMarks>(
        FControls.ST_Fr, FControls.Gauge_Fr, FSession.Counter(),
        [this](const TCheckedResult& Result) { ShowCheckedResult(Result); });
    FSession.Counter().SetDisplay(&FMarks->Check());
    FSession.AddConsumer(FMarks->Check());

    // Like the toolkit the layout was made for, Qt raises this only when the value changes.
    connect(FControls.CheckBox_Zap, &QCheckBox::stateChanged, this,
            [this] { Guarded([this] { DecimalsClicked(); }); });
    connect(FControls.Timer1, &QTimer::timeout, this, [this] { Guarded([this] { EndFlash(); }); });
    StaleTimer = new QTimer(Window);
    StaleTimer->setObjectName("StaleTimer");
    StaleTimer->setInterval(kStaleMs);
    StaleTimer->setSingleShot(true);
    connect(StaleTimer, &QTimer::timeout, this, [this] { Guarded([this] { StaleTimerTimer(); }); });
    // Silence gives no result at all: the readout of the layout greys too.
    StaleTimer->start();

    FFine = std::make_unique<TFineReadout>(
        TReadoutControls{FControls.ST_Fr, FControls.Gauge_Fr, FControls.Shape_1Sek,
                         FControls.Timer1},
        [this](const QString& Text) { ShowNewReadout(Text); }, [this] { ShowClassicReadout(); });
    FFine->SetMarks([this](const TFineResult& Reading) { ShowFineMarks(Reading); });
    connect(FFine.get(), &TFineReadout::Switched, this,
            [this](bool On) { Guarded([this, On] { FineSwitched(On); }); });
    FFine->SetOn(FineMode);
    FSession.AddConsumer(*FFine);
    FInstrument = std::make_unique<TInstrument>(Window, FControls.ST_Fr, *FFine, CalibrationName);
    FFine->SetTake(
        [this](const TFineResult& Result, std::int64_t EndSample, std::int32_t SampleRate) {
            return FInstrument->TakeFine(Result, EndSample, SampleRate);
        });
    connect(FInstrument.get(), &TInstrument::Problem, this,
            [&Log](const QString& Text) { Log.Add(Text); });
    // Until the first result the layout's text is no reading.
    ShowReadout(TReadoutLook::Stale);
    ShowReadoutHint();
    FControls.Timer1->start();
}

TMeasuringPanel::~TMeasuringPanel() = default;

void TMeasuringPanel::SetInput(const std::string& InputName, const std::string& CalibrationName) {
    FInputName = QString::fromStdString(InputName);
    FInstrument->SetDevice(CalibrationName);
}

// Unchecked, grayed, checked: 0, 1, 2 decimals. Qt's three-state box moves through its
// states in that order, so clicks give 1, 2, 0.
void TMeasuringPanel::DecimalsClicked() {
    const Qt::CheckState state = FControls.CheckBox_Zap->checkState();
    const int decimals = state == Qt::Checked ? 2 : state == Qt::PartiallyChecked ? 1 : 0;
    FSession.Counter().SetDecimals(decimals);
    // The fine reading shows the digits its uncertainty supports, whatever the box says.
    if (!FFine->On()) {
        ShowLastFrequency();
    }
}

void TMeasuringPanel::EndFlash() {
    SetFaceColour(FControls.Shape_1Sek, clBtnFace);
    FControls.Timer1->stop();
}

// Fine mode switched off: the counter's last result, as it showed it, with its marks.
void TMeasuringPanel::ShowClassicReadout() {
    FMarks->Mark(FClassicMarks);
    ShowLastFrequency();
    const double frequency = FSession.Counter().Frequency();
    FMarks->ShowBar(frequency > 0.0 ? BarPosition(frequency) : FControls.Gauge_Fr->value(),
                    FClassicMarks.EmptyBar);
    ShowReadoutHint();
}

// The decimals box sets the counter's digits: in fine mode the digits follow the reading's
// uncertainty instead, so the box is not to be used there.
void TMeasuringPanel::FineSwitched(bool On) {
    FControls.CheckBox_Zap->setEnabled(!On);
    FControls.CheckBox_Zap->setToolTip(On ? "знаков после запятой: in fine mode the digits "
                                            "follow the reading's uncertainty"
                                          : "знаков после запятой");
    if (On) {
        FMarks->Clear();
        ShowReadoutHint();
    } else {
        ShowDecimalsInUse();
    }
}

void TMeasuringPanel::ShowFineMarks(const TFineResult& Reading) {
    FMarks->MarkFine(Reading);
    FMarks->ShowBar(FControls.Gauge_Fr->value(), !Reading.HasFrequency());
    ShowReadout(FReadoutLook);
    ShowReadoutHint();
}

// Checked 2, grayed 1, unchecked 0. Setting it is no click.
void TMeasuringPanel::ShowDecimalsInUse() {
    const QSignalBlocker quiet(FControls.CheckBox_Zap);
    const std::int32_t decimals = FSession.Counter().Decimals();
    FControls.CheckBox_Zap->setCheckState(decimals == 2   ? Qt::Checked
                                          : decimals == 1 ? Qt::PartiallyChecked
                                                          : Qt::Unchecked);
}

void TMeasuringPanel::ShowTrace(const std::vector<std::int16_t>& Trace) {
    FControls.Chart2->Replace(Trace);
}

// The counter has stored this result's value before it shows any of it. A log of the
// counter's results takes it whatever the panel shows; a result counted while the recorder is
// out of its own format is not shown: the readout stays stale until it is back.
void TMeasuringPanel::ShowCheckedResult(const TCheckedResult& Result) {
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
    SetFaceColour(FControls.Shape_1Sek, ToQColor(Result.Classic.Indicator));
    // A running timer is not restarted: the flash ends 100 ms after it began.
    if (!FControls.Timer1->isActive()) {
        FControls.Timer1->start();
    }
}

// The recorder plays a file in the file's format ("P R"): what it records meanwhile is counted
// at another rate, so the readout is stale and says why until the recorder is back.
void TMeasuringPanel::ShowFormat(const TBlockFormat& Format) {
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

void TMeasuringPanel::ShowInputLost(const QString& Why, TReadoutLook Look) {
    ShowReadout(Look);
    FInputProblem = Why;
    ShowReadoutHint();
}

void TMeasuringPanel::ShowInputBack() {
    FInputProblem.clear();
    ShowReadoutHint();
    FReadoutLook = TReadoutLook::Stale;
    ShowLastFrequency();
}

// Why there is no input (while there is none), then how far the reading can be trusted, above
// the readout's own hint and where its menu is.
void TMeasuringPanel::ShowReadoutHint() {
    QStringList lines = FMarks->Reasons();
    lines << kReadoutHint << kMenuHint << "input: " + FInputName;
    if (!FInputProblem.isEmpty()) {
        lines.prepend(FInputProblem);
    }
    FControls.ST_Fr->setToolTip(lines.join('\n'));
}

void TMeasuringPanel::StaleTimerTimer() {
    if (FReadoutLook == TReadoutLook::Live) {
        ShowReadout(TReadoutLook::Stale);
    }
}

// A result counted before the loss may still arrive after it was said: it does not bring
// the digits back.
void TMeasuringPanel::ShowNewReadout(const QString& Text) {
    if (FReadoutLook == TReadoutLook::NoInput) {
        return;
    }
    FControls.ST_Fr->setText(Text);
    ShowReadout(TReadoutLook::Live);
    StaleTimer->start();
}

void TMeasuringPanel::ShowLastFrequency() {
    if (FReadoutLook == TReadoutLook::NoInput) {
        return;
    }
    const TFrequencyCounter& counter = FSession.Counter();
    FControls.ST_Fr->setText(
        QString::fromStdString(RealToStr(counter.Frequency(), 5, counter.Decimals())));
    ShowReadout(FReadoutLook);
}

void TMeasuringPanel::ShowReadout(TReadoutLook Look) {
    FReadoutLook = Look;
    const bool live = Look == TReadoutLook::Live && !FMarks->GreyDigits();
    SetTextColour(FControls.ST_Fr, live ? clWindowText : clGrayText);
    if (Look == TReadoutLook::NoInput) {
        FControls.ST_Fr->setText(kNoInput);
    }
}

void TMeasuringPanel::ApplyColours() {
    FMarks->ApplyColours();
    ShowReadout(FReadoutLook);
}

}  // namespace kolebnik::ui
