#include "ui/Instrument.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "measure/FineRun.h"
#include "measure/FineText.h"
#include "measure/RunReport.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/HandlerGuard.h"
#include "ui/WaveFileDialog.h"

namespace kolebnik::ui {
namespace {

QAction* NewAction(QWidget* owner, QMenu* menu, const char* name, const QString& text) {
    auto* action = new QAction(text, owner);
    action->setObjectName(name);
    menu->addAction(action);
    return action;
}

// A small word in the readout's top band, above the digits. A right click on it opens the
// readout's menu all the same (a label passes the click on to the readout); a mark without a
// tooltip lets the mouse through, so that the readout's own tooltip shows over it.
QLabel* NewMark(QLabel* readout, const char* name, const QRect& where, const QColor& colour,
                bool HasToolTip) {
    auto* mark = new QLabel(readout);
    mark->setObjectName(name);
    mark->setGeometry(where);
    mark->setFont(SansFont(9));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents, !HasToolTip);
    SetTextColour(mark, colour);
    mark->hide();
    return mark;
}

std::string Now() {
    return LocalTimeText(std::chrono::system_clock::now());
}

QString Words(TFineStatus Status) {
    const std::string_view words = FineStatusWords(Status);
    return QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
}

// The view draws levels; a bin without any power sits at the bottom of its scale.
std::vector<float> InDecibels(const TFineSpectrum& Spectrum) {
    std::vector<float> db(Spectrum.Power.size());
    for (std::size_t k = 0; k < db.size(); ++k) {
        db[k] = Spectrum.Power[k] > 0.0f ? static_cast<float>(Spectrum.Db(k)) : -200.0f;
    }
    return db;
}

QString SystemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

// The CSV file being written: the console's columns, fine or classic as fine mode was when it
// started, each row flushed so that a crash loses nothing.
struct TInstrument::TLog {
    TLog(const QString& path, bool fine)
        : Path(path), Fine(fine), File(path.toStdString(), std::ios::trunc) {}

    QString Path;
    bool Fine;
    std::ofstream File;
    std::optional<TResultWriter> Writer;  // once the file is open
};

TInstrument::TInstrument(QWidget* Window, QLabel* Readout, TFineReadout& Fine, std::string Device,
                         settings::TCalibrationStore Store)
    : FWindow(Window),
      FReadout(Readout),
      FFine(Fine),
      FDevice(std::move(Device)),
      FStore(std::move(Store)),
      FCalibrationNote(NewMark(Readout, "CalibrationNote", QRect(3, 1, 90, 11), clGreen, true)),
      FLogMark(NewMark(Readout, "LogMark", QRect(118, 1, 36, 11), clRed, false)),
      // Where the calibration note is: no calibration applies while it shows.
      FReferenceNote(NewMark(Readout, "ReferenceNote", QRect(3, 1, 30, 11), clGreen, true)) {
    FLogMark->setText("● log");
    FReferenceNote->setText("ref");

    QMenu* menu = FFine.Menu();
    menu->addSeparator();
    const auto guarded = [this](void (TInstrument::*handler)()) {
        return [this, handler] { Guarded([&] { (this->*handler)(); }); };
    };
    connect(NewAction(Window, menu, "CalibrateAction", "Calibrate…"), &QAction::triggered, this,
            [this] {
                Guarded([this] {
                    Calibration().show();
                    Calibration().raise();
                });
            });
    connect(NewAction(Window, menu, "ReferenceAction", "Reference on the right channel…"),
            &QAction::triggered, this, [this] {
                Guarded([this] {
                    ReferenceDialog().Offer(FReference);
                    ReferenceDialog().show();
                    ReferenceDialog().raise();
                });
            });
    connect(NewAction(Window, menu, "TrendAction", "Trend…"), &QAction::triggered, this, [this] {
        Guarded([this] {
            Trend().show();
            Trend().raise();
        });
    });
    FLogAction = NewAction(Window, menu, "LogAction", "Log to file…");
    FLogAction->setCheckable(true);
    connect(FLogAction, &QAction::triggered, this,
            [this](bool on) { Guarded([this, on] { on ? StartLog() : StopLog(); }); });
    QAction* copy = NewAction(Window, menu, "CopyReading", "Copy reading");
    copy->setShortcut(QKeySequence::Copy);
    // Anywhere in the window; a text box that has the focus keeps Ctrl+C for its own text.
    copy->setShortcutContext(Qt::WindowShortcut);
    Window->addAction(copy);
    connect(copy, &QAction::triggered, this, guarded(&TInstrument::CopyReading));

    connect(&FFine, &TFineReadout::Switched, this, guarded(&TInstrument::ShowNotes));
    const settings::TReferenceLookup remembered = FReferenceStore.Load();
    ApplyReference(remembered.Choice);
    if (!remembered.Problem.empty()) {
        // Once the window listens.
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromStdString(remembered.Problem)] { emit Problem(text); },
            Qt::QueuedConnection);
    }
}

TInstrument::~TInstrument() = default;

// Made when first opened or given a reading: building its charts would hold up the window's
// first showing, and a run in classic mode may never need it.
TTrendView& TInstrument::Trend() {
    if (FTrend == nullptr) {
        FTrend = new TTrendView(FWindow);
        connect(FTrend, &TTrendView::Shown, this, [this] { Guarded([this] { UpdateWanted(); }); });
    }
    return *FTrend;
}

bool TInstrument::TrendShown() const {
    return FTrend != nullptr && FTrend->isVisible();
}

TCalibrateDialog& TInstrument::Calibration() {
    if (FCalibration == nullptr) {
        FCalibration =
            new TCalibrateDialog(FWindow, QString::fromStdString(FDevice),
                                 [this](const settings::TCalibration& c, std::string& error) {
                                     return SaveCalibration(c, error);
                                 });
        connect(FCalibration, &TCalibrateDialog::RunningChanged, this,
                [this] { Guarded([this] { UpdateWanted(); }); });
    }
    return *FCalibration;
}

void TInstrument::SetDevice(std::string Device) {
    FDevice = std::move(Device);
    FCorrectionRate = 0;
    FCorrection.reset();
    FCorrectionProblem.clear();
    if (FCalibration != nullptr) {
        // Made again, for the new device, when next asked for.
        FCalibration->reject();
        FCalibration->deleteLater();
        FCalibration = nullptr;
        UpdateWanted();
    }
    ShowNotes();
}

TReferenceDialog& TInstrument::ReferenceDialog() {
    if (FReferenceDialog == nullptr) {
        FReferenceDialog = new TReferenceDialog(FWindow);
        FReferenceDialog->ShowState(FReferenceState);
        connect(FReferenceDialog, &TReferenceDialog::Chosen, this,
                [this](const settings::TReferenceChoice& choice) {
                    Guarded([&] { ChooseReference(choice); });
                });
    }
    return *FReferenceDialog;
}

// A choice that cannot be remembered still applies to this run.
void TInstrument::ChooseReference(const settings::TReferenceChoice& Choice) {
    ApplyReference(Choice);
    std::string error;
    if (!FReferenceStore.Save(Choice, error)) {
        const QString text =
            "The reference tone applies, but is not remembered for the next "
            "start: " +
            QString::fromStdString(error);
        emit Problem(text);
        QMessageBox::critical(FWindow, "Reference on the right channel", text);
    }
}

// The estimator starts afresh on the channels the choice needs; the trend's statistics would
// mix readings of two time bases, so they start afresh too, and so would a fine log's columns.
void TInstrument::ApplyReference(const settings::TReferenceChoice& Choice) {
    const bool changed = Choice.On != FReference.On || (Choice.On && Choice.Hz != FReference.Hz);
    FReference = Choice;
    if (!changed) {
        return;
    }
    FFine.SetChoice(Choice.On ? TFineChoice{TFineChannel::Left, Choice.Hz} : TFineChoice{});
    FLastSecondEnd = -1;
    FReferenceState = QString("reference %1 Hz on the right channel: no reading yet")
                          .arg(QString::fromStdString(FullPrecisionText(Choice.Hz)));
    FReferenceNote->setToolTip(FReferenceState);
    SetTextColour(FReferenceNote, clGreen);
    if (FReferenceDialog != nullptr) {
        FReferenceDialog->ShowState(Choice.On ? FReferenceState : QString());
    }
    if (FTrend != nullptr) {
        FTrend->Clear();
    }
    if (FLog && FLog->Fine) {
        StopLog();
        emit Problem(
            "The reference tone changed, and with it the log's columns: logging "
            "stopped; the rows written so far are kept.");
    }
    ShowNotes();
}

// "reference 10000 Hz on the right channel: ok, the card's clock +50.013 ppm"
void TInstrument::ShowReferenceState(const TFineReference& Reference) {
    const TFineResult& heard = *Reference.Reference;
    QString state = QString("reference %1 Hz on the right channel: ")
                        .arg(QString::fromStdString(FullPrecisionText(Reference.ReferenceHz)));
    if (Reference.Ppm) {
        state += "ok, the card's clock " +
                 QString::fromStdString(measure::SignedPpm(*Reference.Ppm)) + " ppm";
    } else if (heard.Status == TFineStatus::Ok && heard.HasFrequency()) {
        state += QString("not at %1 Hz (the right channel reads %2 Hz)")
                     .arg(QString::fromStdString(FullPrecisionText(Reference.ReferenceHz)))
                     .arg(heard.FrequencyHz, 0, 'f', 3);
    } else {
        state += Words(heard.Status);
    }
    FReferenceState = state;
    FReferenceNote->setToolTip(state);
    SetTextColour(FReferenceNote, Reference.Ppm ? clGreen : clRed);
    if (FReferenceDialog != nullptr) {
        FReferenceDialog->ShowState(state);
    }
}

// The card clock's offset a reading was corrected for: the reference's, or the calibration's.
std::optional<double> TInstrument::AppliedPpm(const TFineResult& Raw) const {
    if (Raw.Reference) {
        return Raw.Reference->Ppm;
    }
    return FCorrection ? std::optional(FCorrection->Ppm) : std::nullopt;
}

TFineResult TInstrument::TakeFine(const TFineResult& Raw, std::int64_t EndSample,
                                  std::int32_t SampleRate) {
    if (SampleRate != FCorrectionRate) {
        FindCorrection(SampleRate);
    }
    if (Raw.Reference) {
        ShowReferenceState(*Raw.Reference);
    }
    const TFineResult reading =
        FCorrection && !Raw.Reference ? measure::WithClockCorrection(Raw, *FCorrection) : Raw;
    FLastFine = reading;
    if (TrendShown() && Raw.Spectrum) {
        const double scale = 1.0 + AppliedPpm(Raw).value_or(0.0) * 1e-6;
        FTrend->SetSpectrum(
            Raw.Spectrum->BinHz * scale, InDecibels(*Raw.Spectrum),
            reading.HasFrequency() ? std::optional(reading.FrequencyHz) : std::nullopt,
            reading.SecondToneHz, Words(reading.Status));
    }
    if (NewSecond(EndSample, SampleRate)) {
        Trend().AddReading(FSecondsOfSound, reading);
        FSecondsOfSound += 1.0;
        if (FCalibration != nullptr) {
            // The left channel as the card's clock gives it, also while a reference is used.
            FCalibration->AddSecond(Raw.Reference ? *Raw.Reference->Measured : Raw);
        }
        if (FLog && FLog->Fine) {
            WriteLog([&](TResultWriter& writer) { writer.WriteFine(Now(), reading); });
        }
    }
    return reading;
}

void TInstrument::TakeClassic(double FrequencyHz) {
    if (FLog && !FLog->Fine) {
        WriteLog([&](TResultWriter& writer) { writer.Write(Now(), {}, FrequencyHz); });
    }
}

// Readings come four times a second, each over the last second; the trend, the statistics,
// a calibration and the log take one a second, so that no two overlap. A fresh start of the
// estimator counts its samples from 0 again.
bool TInstrument::NewSecond(std::int64_t EndSample, std::int32_t SampleRate) {
    if (FLastSecondEnd >= 0 && EndSample >= FLastSecondEnd &&
        EndSample - FLastSecondEnd < SampleRate) {
        return false;
    }
    FLastSecondEnd = EndSample;
    return true;
}

void TInstrument::FindCorrection(std::int32_t SampleRate) {
    FCorrectionRate = SampleRate;
    const settings::TCalibrationLookup found = FStore.Find(FDevice, SampleRate);
    FCorrection.reset();
    FCorrectionProblem = QString::fromStdString(found.Problem);
    if (found.Calibration) {
        FCorrection = found.Calibration->Correction;
        FCalibrationNote->setToolTip(
            QString::fromStdString("clock correction " + measure::CorrectionText(*FCorrection) +
                                   ", measured " + found.Calibration->Date + " against " +
                                   FullPrecisionText(found.Calibration->ReferenceHz) + " Hz"));
    }
    if (!FCorrectionProblem.isEmpty()) {
        FCalibrationNote->setToolTip(FCorrectionProblem);
        emit Problem(FCorrectionProblem);
    }
    ShowNotes();
}

bool TInstrument::SaveCalibration(const settings::TCalibration& Calibration, std::string& Error) {
    if (!FStore.Save(FDevice, FCorrectionRate, Calibration, Error)) {
        return false;
    }
    FindCorrection(FCorrectionRate);
    return true;
}

// The notes tell how fine readings are corrected, so they show only with them.
void TInstrument::ShowNotes() {
    const bool problem = !FCorrectionProblem.isEmpty();
    FCalibrationNote->setText(problem ? "calibration ignored" : "calibrated");
    SetTextColour(FCalibrationNote, problem ? clRed : clGreen);
    FCalibrationNote->setVisible(FFine.On() && !FReference.On && (FCorrection || problem));
    FReferenceNote->setVisible(FFine.On() && FReference.On);
    FLogMark->setVisible(Logging());
}

void TInstrument::UpdateWanted() {
    const bool calibrating = FCalibration != nullptr && FCalibration->Running();
    FFine.SetWanted(TrendShown() || calibrating || (FLog && FLog->Fine));
}

// Made when first used: a file dialog reads its folder and the desktop's icons as it is made,
// which would hold up the window's first showing.
QFileDialog& TInstrument::LogDialog() {
    if (FLogDialog == nullptr) {
        FLogDialog = CreateFileDialog(FWindow, "LogDialog", QFileDialog::AcceptSave,
                                      "CSV files (*.csv)", "csv");
        FLogDialog->setWindowTitle("Log the readings to a CSV file");
    }
    return *FLogDialog;
}

void TInstrument::StartLog() {
    const std::optional<QString> path = ExecuteDialog(&LogDialog());
    if (!path) {
        FLogAction->setChecked(false);
        return;
    }
    auto log = std::make_unique<TLog>(*path, FFine.On());
    if (!log->File) {
        FLogAction->setChecked(false);
        QMessageBox::critical(FWindow, "Log to file",
                              "Cannot open " + *path + " for the log: " + SystemReason());
        return;
    }
    log->Writer.emplace(log->File, true, log->Fine, log->Fine && FReference.On);
    FLog = std::move(log);
    WriteLog([](TResultWriter&) {});  // the header
    UpdateWanted();
    ShowNotes();
}

void TInstrument::StopLog() {
    FLog.reset();
    FLogAction->setChecked(false);
    UpdateWanted();
    ShowNotes();
}

// A row that cannot be written (a full disk) ends the log; what was written stays.
void TInstrument::WriteLog(const std::function<void(TResultWriter&)>& Row) {
    Row(*FLog->Writer);
    FLog->File.flush();
    if (FLog->File) {
        return;
    }
    const QString text = "Cannot write the log " + FLog->Path + ": " + SystemReason() +
                         ". Logging stopped; the rows written so far are kept.";
    StopLog();
    emit Problem(text);
    QMessageBox::critical(FWindow, "Log to file", text);
}

// All the digits the uncertainty supports, which the readout may have had to drop.
void TInstrument::CopyReading() {
    QString text = FReadout->text().trimmed();
    if (FFine.On() && FLastFine) {
        const TFineResult& r = *FLastFine;
        text = r.Status == TFineStatus::Ok && r.HasFrequency()
                   ? QString::fromStdString(FixedText(r.FrequencyHz, FineDecimals(r.UncertaintyHz)))
                   : Words(r.Status);
    }
    QApplication::clipboard()->setText(text);
}

}  // namespace kolebnik::ui
