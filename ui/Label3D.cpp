#include "ui/Label3D.h"

#include <QPainter>
#include <algorithm>

#include "ui/Colours.h"

namespace kolebnik::ui {

TLabel3D::TLabel3D(QWidget* parent)
    : QLabel(parent), FColor(clBtnFaceQ), FFontColor(clWindowText) {}

// The setters repaint even when the value stays the same.
void TLabel3D::SetStyle(TLabel3DStyle value) {
    FStyle = value;
    update();
}

void TLabel3D::SetGlub(int value) {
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
        return {{QPoint(0, 0), clGrayText}};
    }
    const QColor first = FStyle == TLabel3DStyle::lsLowered ? clBtnShadow : clBtnHighlight;
    const QColor second = FStyle == TLabel3DStyle::lsRaised ? clBtnShadow : clBtnHighlight;
    return {{QPoint(-FGlub, -FGlub), first},
            {QPoint(FGlub, FGlub), second},
            {QPoint(0, 0), FFontColor}};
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
    painter.fillRect(rect(), FColor);
    painter.setFont(font());
    for (const Pass& pass : Passes()) {
        painter.setPen(pass.colour);
        painter.drawText(rect().translated(pass.offset), TextFlags(), text());
    }
}

}  // namespace kolebnik::ui
