#pragma once
// The colours the windows use. Fixed colours (the bar's blue, the flash's aqua, the traces)
// are the same on every desktop. System colours (`clBtnFace`, `clWindowText`, ...) are the
// desktop palette's matching roles, so both windows follow its theme, light or dark.

#include <QColor>
#include <QPalette>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include "measure/FrequencyDisplay.h"

namespace kolebnik::ui {

inline const QColor clBlack{0, 0, 0};
inline const QColor clWhite{255, 255, 255};
inline const QColor clRed{255, 0, 0};
inline const QColor clBlue{0, 0, 255};
inline const QColor clGreen{0, 128, 0};
inline const QColor clYellow{255, 255, 0};
inline const QColor clAquaQ{0, 255, 255};
inline const QColor clTeal{0, 128, 128};
inline const QColor clOlive{128, 128, 0};
inline const QColor clPurple{128, 0, 128};
inline const QColor clMaroon{128, 0, 0};

enum class TSystemColour {
    BtnFace,
    BtnText,
    BtnShadow,
    BtnHighlight,
    Window,
    WindowText,
    GrayText
};

// The names the windows' layouts use for them.
inline constexpr TSystemColour clBtnFace = TSystemColour::BtnFace;
inline constexpr TSystemColour clBtnText = TSystemColour::BtnText;
inline constexpr TSystemColour clBtnShadow = TSystemColour::BtnShadow;
inline constexpr TSystemColour clBtnHighlight = TSystemColour::BtnHighlight;
inline constexpr TSystemColour clWindow = TSystemColour::Window;
inline constexpr TSystemColour clWindowText = TSystemColour::WindowText;
inline constexpr TSystemColour clGrayText = TSystemColour::GrayText;

// The palette's role for a system colour: the face of windows and panels is Window with its
// text WindowText, an edit field's white is Base, a button's text ButtonText, the two edges of
// a 3-D frame Dark and Light, disabled text the disabled WindowText.
QColor SystemColour(const QPalette& palette, TSystemColour colour);

// The palette a control's system colours come from: the desktop's, or the light theme's while
// the control stands on a light plate.
QPalette SystemPalette(const QWidget* widget);

inline QColor SystemColour(const QWidget* widget, TSystemColour colour) {
    return SystemColour(SystemPalette(widget), colour);
}

// The system colours of a standard light theme.
const QPalette& LightPalette();

// A palette whose faces are dark.
bool IsDark(const QPalette& palette);

// A control that shows fixed text colours chosen for a light face (black, maroon, a blinking
// yellow) stands on a light plate while the desktop's faces are dark, so those colours stay
// readable; on a light desktop it keeps the desktop's face. A text colour set on the control
// stays. Call again when the desktop's palette changes.
void UseLightPlate(QWidget* widget);

inline QColor ToQColor(TColor c) {
    return QColor(c.r, c.g, c.b);
}

// A control's colour (the face of a panel) and its font colour, as the handlers read and
// write them.
inline void SetFaceColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

inline void SetFaceColour(QWidget* widget, TSystemColour colour) {
    SetFaceColour(widget, SystemColour(widget, colour));
}

inline QColor FaceColour(const QWidget* widget) {
    return widget->palette().color(QPalette::Window);
}

inline void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

inline void SetTextColour(QWidget* widget, TSystemColour colour) {
    SetTextColour(widget, SystemColour(widget, colour));
}

inline QColor TextColour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

// A gauge's fore colour (the part up to its position) and back colour.
inline void SetGaugeColours(QProgressBar* gauge, const QColor& fore, const QColor& back) {
    gauge->setStyleSheet(QString("QProgressBar { border: 1px solid black; background: %1; }"
                                 "QProgressBar::chunk { background: %2; }")
                             .arg(back.name(), fore.name()));
}

}  // namespace kolebnik::ui
