#pragma once
// The faces the windows were laid out for, by their Liberation stand-ins of the same metrics:
// Liberation Mono for "Courier New", Liberation Sans for "MS Sans Serif", "System", "Arial"
// and "Arial Rounded MT Bold". Sizes are character heights in pixels.

#include <QFont>

namespace kolebnik::ui {

inline QFont PixelFont(const char* family, QFont::StyleHint hint, int pixelSize, bool bold) {
    QFont font(family);
    font.setStyleHint(hint);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

inline QFont SansFont(int pixelSize, bool bold = false) {
    return PixelFont("Liberation Sans", QFont::SansSerif, pixelSize, bold);
}

inline QFont MonoFont(int pixelSize, bool bold = false) {
    return PixelFont("Liberation Mono", QFont::TypeWriter, pixelSize, bold);
}

}  // namespace kolebnik::ui
