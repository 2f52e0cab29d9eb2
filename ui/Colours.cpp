#include "ui/Colours.h"

#include <QApplication>

namespace kolebnik::ui {
namespace {

const char* const kLightPlate = "kolebnikLightPlate";

// The windows change no palette that a control inherits (only the faces of panels without
// children and the light plates), so what a control inherits is the desktop's palette. Read
// from the application, it is up to date while the controls are still being told of a change.
QPalette InheritedPalette(const QWidget* widget) {
    return QApplication::palette(widget);
}

bool OnLightPlate(const QWidget* widget) {
    return widget->property(kLightPlate).toBool() && IsDark(InheritedPalette(widget));
}

QPalette MakeLightPalette() {
    const QColor face(240, 240, 240);
    const QColor shadow(160, 160, 160);
    QPalette palette(clBlack, face, clWhite, shadow, shadow, clBlack, clWhite, clWhite, face);
    palette.setColor(QPalette::ButtonText, clBlack);
    const QColor grayText(109, 109, 109);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, grayText);
    }
    return palette;
}

}  // namespace

QColor SystemColour(const QPalette& palette, TSystemColour colour) {
    switch (colour) {
        case TSystemColour::BtnFace:
            return palette.color(QPalette::Window);
        case TSystemColour::BtnText:
            return palette.color(QPalette::ButtonText);
        case TSystemColour::BtnShadow:
            return palette.color(QPalette::Dark);
        case TSystemColour::BtnHighlight:
            return palette.color(QPalette::Light);
        case TSystemColour::Window:
            return palette.color(QPalette::Base);
        case TSystemColour::WindowText:
            return palette.color(QPalette::WindowText);
        case TSystemColour::GrayText:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
    }
    return palette.color(QPalette::WindowText);
}

QPalette SystemPalette(const QWidget* widget) {
    return OnLightPlate(widget) ? LightPalette() : InheritedPalette(widget);
}

const QPalette& LightPalette() {
    static const QPalette palette = MakeLightPalette();
    return palette;
}

bool IsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

void UseLightPlate(QWidget* widget) {
    widget->setProperty(kLightPlate, true);
    const QPalette current = widget->palette();
    const bool plate = OnLightPlate(widget);
    // An empty palette inherits every colour.
    QPalette next = plate ? LightPalette() : QPalette();
    for (const auto role : {QPalette::WindowText, QPalette::Text}) {
        if (current.isBrushSet(QPalette::Active, role)) {
            next.setColor(role, current.color(role));
        }
    }
    widget->setPalette(next);
    widget->setAutoFillBackground(plate);
}

}  // namespace kolebnik::ui
