#pragma once
// The named colours the windows use, with the values of a standard light
// theme, so that what the tests check does not depend on the desktop's style.

#include <QColor>
#include <QPalette>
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
inline const QColor clWindowText{0, 0, 0};
inline const QColor clBtnFaceQ{240, 240, 240};
inline const QColor clBtnShadow{160, 160, 160};
inline const QColor clBtnHighlight{255, 255, 255};
inline const QColor clGrayText{109, 109, 109};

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

inline QColor FaceColour(const QWidget* widget) {
    return widget->palette().color(QPalette::Window);
}

inline void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

inline QColor TextColour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

}  // namespace kolebnik::ui
