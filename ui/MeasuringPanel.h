#pragma once
// The main window's measuring panel: the readout, the bar, the flash of the period indicator,
// the decimals box and the scope, showing the counter's results or, in fine mode, the fine
// readings, each marked with how far it can be trusted (TReadoutMarks); the readout's menu with
// the instrument's features (TInstrument). It is the counter's display: its marks and its fine
// readout are consumers of the window's measuring session. The readout looks live while
// results come, stale when none renewed it for 3 s or the recorder is out of its own format,
// and in the compact window says «no input» while the input is lost.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "measure/MeasuringSession.h"
#include "ui/FineReadout.h"
#include "ui/Instrument.h"
#include "ui/MainLayout.h"
#include "ui/ReadoutMarks.h"
#include "ui/WindowLog.h"
#include "ui/WindowParts.h"

namespace kolebnik::ui {

class TMeasuringPanel : public QObject, public InputDisplay {
    Q_OBJECT
  public:
    // Window owns what the menu's features open; the marks and the fine readout are added to
    // Session, whose counter this displays, before recording starts. FineMode starts the panel
    // in fine mode; InputName is the device recorded from, CalibrationName what its clock
    // calibrations are saved under. UI thread, as all of this.
    TMeasuringPanel(QWidget* Window, const TPanelControls& Controls, TMeasuringSession& Session,
                    TWindowLog& Log, bool FineMode, const std::string& InputName,
                    const std::string& CalibrationName);
    ~TMeasuringPanel() override;

    // The recorder's own format, from its stored values: results counted in another are not
    // shown.
    void SetOwnFormat(const TBlockFormat& Format) { FOwnFormat = Format; }
    // Another input is recorded from now.
    void SetInput(const std::string& InputName, const std::string& CalibrationName);

    // The readout's menu, for the window to add to, and its opening from the keyboard.
    QMenu* Menu() const { return FFine->Menu(); }
    void ShowMenu() { FFine->ShowMenu(); }

    // Each block's format and, every second block, its scope trace.
    void ShowFormat(const TBlockFormat& Format);
    void ShowTrace(const std::vector<std::int16_t>& Trace);

    // The box shows the digits the counter uses (the compact window starts without decimals).
    void ShowDecimalsInUse();

    void ShowInputLost(const QString& Why, TReadoutLook Look) override;
    void ShowInputBack() override;

    // The colours again, for a new desktop palette.
    void ApplyColours();

  private:
    void DecimalsClicked();
    void EndFlash();
    void ShowCheckedResult(const TCheckedResult& Result);
    void ShowClassicReadout();
    void FineSwitched(bool On);
    void ShowFineMarks(const TFineResult& Reading);
    void StaleTimerTimer();
    void ShowReadout(TReadoutLook Look);
    void ShowNewReadout(const QString& Text);
    void ShowLastFrequency();
    void ShowReadoutHint();

    TPanelControls FControls;
    TMeasuringSession& FSession;
    QTimer* StaleTimer = nullptr;  // owned by the window as its child
    TBlockFormat FOwnFormat;
    TReadingMarks FClassicMarks;  // of the counter's last result shown
    TReadoutLook FReadoutLook = TReadoutLook::Live;
    QString FInputProblem;  // why recording stopped, while it is tried again
    QString FInputName;
    std::unique_ptr<TReadoutMarks> FMarks;
    std::unique_ptr<TFineReadout> FFine;
    std::unique_ptr<TInstrument> FInstrument;  // gone before the readout it takes readings from
};

}  // namespace kolebnik::ui
