/*
 * Paints a caption with a relief effect by drawing the same text several times. The setters store
 * a value and schedule a repaint; paintEvent then asks Passes for the offsets and colours and
 * TextFlags for the layout, so nothing derived is kept between paints.
 */
#include "ui/Label3D.h"

#include <QPainter>
#include <algorithm>

#include "ui/Colours.h"

namespace kolebnik::ui {

TLabel3D::TLabel3D(QWidget* parent) : QLabel(parent) {}

// While no colour was set, the system colour is looked up on each call and not stored.
QColor TLabel3D::Color() const {
    return FColor.value_or(SystemColour(this, clBtnFace));
}

QColor TLabel3D::FontColor() const {
    return FFontColor.value_or(SystemColour(this, clWindowText));
}

// The setters repaint even when the value stays the same.
void TLabel3D::SetStyle(TLabel3DStyle value) {
    FStyle = value;
    update();
}

void TLabel3D::SetGlub(int value) {
    // Out-of-range values are pulled in, not refused: 7 becomes 4 and -2 becomes 0.
    FGlub = std::clamp(value, 0, 4);
    update();
}

void TLabel3D::SetTransparent(bool value) {
    FTransparent = value;
    update();
}

void TLabel3D::SetShowAccelChar(bool value) {
    FShowAccelChar = value;
    update();
}

void TLabel3D::SetColor(const QColor& value) {
    FColor = value;
    update();
}

void TLabel3D::SetFontColor(const QColor& value) {
    FFontColor = value;
    update();
}

std::vector<TLabel3D::Pass> TLabel3D::Passes() const {
    if (!isEnabled()) {
        // A disabled label has no relief: one gray pass, whatever the style and Glub.
        return {{QPoint(0, 0), SystemColour(this, clGrayText)}};
    }
    const QColor shadow = SystemColour(this, clBtnShadow);
    const QColor highlight = SystemColour(this, clBtnHighlight);
    // The first pass lies up and left, the second down and right. Raised with Glub 1 gives
    // highlight at (-1,-1), shadow at (1,1), then the caption at (0,0); lsNormal uses the
    // highlight on both sides.
    const QColor first = FStyle == TLabel3DStyle::lsLowered ? shadow : highlight;
    const QColor second = FStyle == TLabel3DStyle::lsRaised ? shadow : highlight;
    return {{QPoint(-FGlub, -FGlub), first},
            {QPoint(FGlub, FGlub), second},
            {QPoint(0, 0), FontColor()}};
}

// The caption always breaks at word boundaries and starts at the top,
// whatever the label's own wrap and vertical settings say.
int TLabel3D::TextFlags() const {
    int flags = Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight) {
        flags |= Qt::AlignRight;
    } else if (horizontal & Qt::AlignHCenter) {
        flags |= Qt::AlignHCenter;
    } else {
        // Justified text also ends up here and is drawn left-aligned.
        flags |= Qt::AlignLeft;
    }
    if (FShowAccelChar) {
        flags |= Qt::TextShowMnemonic;
    }
    return flags;
}

void TLabel3D::paintEvent(QPaintEvent* /*event*/) {
    if (FTransparent) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Color());
    painter.setFont(font());
    for (const Pass& pass : Passes()) {
        painter.setPen(pass.colour);
        // The whole rectangle is shifted, not narrowed, so the passes wrap at the same words and
        // stay aligned.
        painter.drawText(rect().translated(pass.offset), TextFlags(), text());
    }
}

}  // namespace kolebnik::ui
