#include "ui/ReadoutMarks.h"

#include <algorithm>
#include <cmath>

#include "measure/FineText.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/HandlerGuard.h"
#include "ui/QueuedCall.h"

namespace kolebnik::ui {
namespace {

// In the readout's top band, right of the calibration note and left of the log mark, in the
// note's size; the readout's tooltip shows through it.
QLabel* NewMark(QLabel* readout, const char* name) {
    auto* mark = new QLabel(readout);
    mark->setObjectName(name);
    mark->setGeometry(QRect(36, 1, 80, 11));
    mark->setAlignment(Qt::AlignRight | Qt::AlignTop);
    mark->setFont(SansFont(9, true));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->hide();
    return mark;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList Lines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) {
        list.append(Text(line));
    }
    return list;
}

// A mark with Words, hidden without: the label is told only of what changes, so that a reading
// like the last one (four a second in fine mode) repaints nothing of it.
void SetMark(QLabel* Mark, const QString& Words) {
    if (!Words.isEmpty()) {
        Mark->setText(Words);
    }
    Mark->setVisible(!Words.isEmpty());
}

QString FormatText(const TBlockFormat& Format) {
    return QString("%1 Hz, %2-bit %3")
        .arg(Format.SampleRate)
        .arg(Format.BitsPerSample)
        .arg(Format.Channels == 1 ? "mono" : "stereo");
}

}  // namespace

TReadoutMarks::TReadoutMarks(QLabel* Readout, QProgressBar* Bar, const TFrequencyCounter& Counter,
                             std::function<void(const TCheckedResult&)> Show)
    : QObject(nullptr),
      FReadout(Readout),
      FBar(Bar),
      FShow(std::move(Show)),
      FStatusMark(NewMark(Readout, "StatusMark")),
      FUncertaintyMark(NewMark(Readout, "UncertaintyMark")) {
    FCheck = std::make_unique<TResultCheck>(
        Counter, [this](const TCheckedResult& Result) { FShow(Result); },
        [this](std::function<void()> Work) {
            QueueCall(this, [this, work = std::move(Work)] { Guarded(work); });
        });
    ApplyColours();
}

TReadoutMarks::~TReadoutMarks() = default;

void TReadoutMarks::Mark(const TReadingMarks& Marks) {
    Clear();
    FGrey = Marks.GreyDigits;
    FReasons = Lines(Marks.Reasons);
    SetMark(FStatusMark, Text(Marks.Word));
}

// The status already replaces the digits when it is not ok; an ok reading gets its
// uncertainty beside it.
void TReadoutMarks::MarkFine(const TFineResult& Reading) {
    const TReadingMarks marks = FineMarks(Reading);
    QString uncertainty;
    if (Reading.Status == TFineStatus::Ok && Reading.HasFrequency()) {
        const int decimals = FineDecimals(Reading.UncertaintyHz);
        uncertainty = Text("±" + UncertaintyText(Reading.UncertaintyHz, decimals) + " Hz");
    }
    Clear(uncertainty);
    FGrey = marks.GreyDigits;
    FReasons = Lines(marks.Reasons);
    if (std::isfinite(Reading.SnrDb)) {
        FReasons.append(Text("signal-to-noise ratio " + FixedText(Reading.SnrDb, 1) + " dB"));
    }
}

// Until the recorder is back in its own format, the readout shows the last reading of it.
void TReadoutMarks::MarkForeignFormat(const TBlockFormat& Format, const TBlockFormat& Own) {
    Clear();
    FForeign = true;
    FGrey = true;
    FReasons.append(QString("the recorder runs in the format of the file being played (%1), not "
                            "in its own (%2): readings resume once it is back")
                        .arg(FormatText(Format), FormatText(Own)));
}

void TReadoutMarks::Clear(const QString& Uncertainty) {
    FGrey = false;
    FForeign = false;
    FReasons.clear();
    SetMark(FStatusMark, {});
    SetMark(FUncertaintyMark, Uncertainty);
}

void TReadoutMarks::ShowBar(int Position, bool Empty) {
    FBar->setValue(Empty ? 0 : std::clamp(Position, 0, 100));
    if (Empty != FBarEmpty) {
        FBarEmpty = Empty;
        ApplyColours();
    }
}

// The marks take the readout's text colour, which every theme makes readable on its face.
void TReadoutMarks::ApplyColours() {
    const QColor face = SystemColour(FBar, clBtnFace);
    SetGaugeColours(FBar, FBarEmpty ? face : clWhite, FBarEmpty ? face : clBlue);
    for (QLabel* mark : {FStatusMark, FUncertaintyMark}) {
        SetTextColour(mark, SystemColour(FReadout, clWindowText));
    }
}

}  // namespace kolebnik::ui
