#pragma once
// The main window's controls, placed as its stored layout gives them: object names, positions
// and sizes in pixels within the parent, captions, hints and fonts. Grouped by the part of the
// window that works them: each part gets its own group.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <vector>

#include "ui/FastLineChart.h"
#include "ui/GroupBox.h"
#include "ui/SpeedButtonGroup.h"

namespace kolebnik::ui {

// The measuring panel: readout, bar, period indicator with the timer that ends its flash,
// decimals box, About button and scope.
struct TPanelControls {
    QFrame* Panel1 = nullptr;
    QLabel* ST_Fr = nullptr;
    QProgressBar* Gauge_Fr = nullptr;
    QFrame* Shape_1Sek = nullptr;
    QFrame* Panel2 = nullptr;
    QCheckBox* CheckBox_Zap = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    TFastLineChart* Chart2 = nullptr;
    QTimer* Timer1 = nullptr;
};

// The test panel's mixer console, in GroupBox1.
struct TMixerControls {
    QComboBox* DestSel = nullptr;
    QComboBox* SourceSel = nullptr;
    QScrollBar* LeftScroll = nullptr;
    QScrollBar* RightScroll = nullptr;
    QCheckBox* cbLink = nullptr;
    QCheckBox* cbMute = nullptr;
};

// The test panel's commands and what they show: the buttons, the status, the peak, the trigger
// level in GroupBox1; the raw chart, its two labels and the quit button on the window.
struct TCommandControls {
    QPushButton* StartRec = nullptr;
    QPushButton* StopRec = nullptr;
    QToolButton* PauseRec = nullptr;
    QPushButton* StartPlay = nullptr;
    QPushButton* StopPlay = nullptr;
    QCheckBox* cbLoop = nullptr;
    QPushButton* PlayFile = nullptr;
    QPushButton* RecFile = nullptr;
    QPushButton* SaveToFile = nullptr;
    QPushButton* Query = nullptr;
    QPushButton* Button1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLabel* Status = nullptr;
    QProgressBar* Gauge1 = nullptr;
    QScrollBar* TrigLvl = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    TFastLineChart* Chart1 = nullptr;
};

struct TMainControls {
    TPanelControls Panel;
    TMixerControls Mixer;
    TCommandControls Commands;

    // The rest of the test panel.
    TGroupBox* GroupBox1 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QSpinBox* SpinEdit2 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;      // the log
    TSpeedButtonGroup* Group1 = nullptr;  // PauseRec and SpeedButton1

    // Creates every control on the form.
    void SetupControls(QWidget* form);
    // The controls' system colours from the desktop's palette as it is now.
    void ApplySystemColours();
    // The controls outside Panel1: seen only in the full window.
    std::vector<QWidget*> TestPanel() const;
};

// Status's text in one of its fixed colours, on a plate it reads on: the recording blink's
// yellow and green on black, the others (black, the playing blink's red and blue) on a light
// plate.
void SetStatusColour(QLabel* Status, const QColor& Colour);

}  // namespace kolebnik::ui
