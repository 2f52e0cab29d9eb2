#pragma once
// The main window's controls, placed as its stored layout gives them: object names, positions
// and sizes in pixels within the parent, captions, hints and fonts. The window inherits this
// the way a Designer form inherits its generated class.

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

struct TMainControls {
    // The measuring panel.
    QFrame* Panel1 = nullptr;
    QLabel* ST_Fr = nullptr;
    QProgressBar* Gauge_Fr = nullptr;
    QFrame* Shape_1Sek = nullptr;
    QFrame* Panel2 = nullptr;
    QCheckBox* CheckBox_Zap = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    TFastLineChart* Chart2 = nullptr;

    // The test panel, on the window.
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    TFastLineChart* Chart1 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    QPushButton* Button2 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QSpinBox* SpinEdit2 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;

    // The test panel, in GroupBox1.
    QPushButton* StartRec = nullptr;
    QPushButton* StopRec = nullptr;
    QToolButton* PauseRec = nullptr;
    QLabel* Label1 = nullptr;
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
    QComboBox* DestSel = nullptr;
    QComboBox* SourceSel = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QScrollBar* TrigLvl = nullptr;
    QScrollBar* LeftScroll = nullptr;
    QScrollBar* RightScroll = nullptr;
    QCheckBox* cbLink = nullptr;
    QCheckBox* cbMute = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // Non-visual.
    QTimer* Timer1 = nullptr;
    TSpeedButtonGroup* Group1 = nullptr;  // PauseRec and SpeedButton1

    // Creates every control on the form.
    void SetupControls(QWidget* form);
    // The controls' system colours from the desktop's palette as it is now.
    void ApplySystemColours();
    // Status's text in one of its fixed colours, on a plate it reads on: the recording blink's
    // yellow and green on black, the others (black, the playing blink's red and blue) on a
    // light plate.
    void SetStatusColour(const QColor& Colour);
    // The controls outside Panel1: seen only in the full window.
    std::vector<QWidget*> TestPanel() const;
};

}  // namespace kolebnik::ui
