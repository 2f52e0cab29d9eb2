/*
 * Draws an etched frame from two offset rectangles, then paints the caption over its top line; a
 * new caption only requests a repaint.
 */
#include "ui/GroupBox.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/Colours.h"

namespace kolebnik::ui {
namespace {

constexpr int kCaptionLeft = 8;
constexpr int kCaptionPadding = 2;

}  // namespace

TGroupBox::TGroupBox(QWidget* parent) : QWidget(parent) {}

void TGroupBox::SetCaption(const QString& caption) {
    FCaption = caption;
    update();
}

void TGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int lineY = metrics.height() / 2;
    // A one-pixel outline covers one pixel more than its width, and the second is shifted by one:
    // at width 100 they span columns 0 to 98 and 1 to 99.
    const QRect frame(0, lineY, width() - 2, height() - lineY - 2);
    painter.setPen(SystemColour(this, clBtnShadow));
    painter.drawRect(frame);
    painter.setPen(SystemColour(this, clBtnHighlight));
    painter.drawRect(frame.translated(1, 1));

    const int captionWidth = metrics.horizontalAdvance(FCaption) + 2 * kCaptionPadding;
    const QRect caption(kCaptionLeft, 0, captionWidth, metrics.height());
    // Must follow the frame: it blanks the line behind the caption.
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter, FCaption);
}

}  // namespace kolebnik::ui
