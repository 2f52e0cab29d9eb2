/*
 * Checks a label that paints its caption in several offset passes and an about window that takes
 * its version text from its parent's title. The label is examined in two ways: through the list of
 * passes it plans to paint, and through the pixels it leaves in an image. The about window is
 * driven by mouse events sent straight to its widgets and by a button click, and its state is read
 * back through child widgets found by object name.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "ui/AboutWindow.h"
#include "ui/Colours.h"
#include "ui/Label3D.h"

namespace kolebnik::ui {
namespace {

struct PassCase {
    TLabel3DStyle style;
    TSystemColour first;
    TSystemColour second;
};

TEST(Label3D, PassColoursFollowTheStyle) {
    const PassCase cases[] = {{TLabel3DStyle::lsLowered, clBtnShadow, clBtnHighlight},
                              {TLabel3DStyle::lsNormal, clBtnHighlight, clBtnHighlight},
                              {TLabel3DStyle::lsRaised, clBtnHighlight, clBtnShadow}};
    for (const auto& c : cases) {
        TLabel3D label;
        label.SetFontColor(clOlive);
        label.SetGlub(2);
        label.SetStyle(c.style);
        const auto passes = label.Passes();
        // Stops here on a wrong count, since the checks below index three passes. The two edge
        // passes come first, shifted by minus and plus the glub, and the unshifted font colour
        // comes last.
        ASSERT_EQ(passes.size(), 3u);
        EXPECT_EQ(passes[0].colour, SystemColour(&label, c.first));
        EXPECT_EQ(passes[0].offset, QPoint(-2, -2));
        EXPECT_EQ(passes[1].colour, SystemColour(&label, c.second));
        EXPECT_EQ(passes[1].offset, QPoint(2, 2));
        EXPECT_EQ(passes[2].colour, clOlive);
        EXPECT_EQ(passes[2].offset, QPoint(0, 0));
    }
}

TEST(Label3D, DisabledDrawsOncInGrayWithoutOffsets) {
    TLabel3D label;
    label.setEnabled(false);
    const auto passes = label.Passes();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].colour, SystemColour(&label, clGrayText));
    EXPECT_EQ(passes[0].offset, QPoint(0, 0));
}

QImage Render(TLabel3D& label) {
    QImage image(label.size(), QImage::Format_ARGB32);
    // Magenta marks what was left unpainted. The render flags omit DrawWindowBackground, so Qt
    // adds no backdrop of its own and a surviving magenta pixel means the label did not touch it.
    image.fill(Qt::magenta);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(Label3D, TransparentDrawsNothingAndOpaqueFillsItsColour) {
    TLabel3D label;
    label.resize(60, 30);
    label.setText("W");
    EXPECT_EQ(Render(label).pixelColor(59, 29), SystemColour(&label, clBtnFace)) << "by default";
    label.SetColor(clTeal);
    EXPECT_EQ(Render(label).pixelColor(59, 29), clTeal);
    label.SetTransparent(true);
    const QImage image = Render(label);
    // The text is still set, so the caption too must leave the 20 x 10 sampled points alone.
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::magenta)) << x << "," << y;
        }
    }
}

TEST(Label3D, TextPassesLeaveShadowAndHighlightBesideTheCaption) {
    TLabel3D label;
    label.resize(80, 40);
    QFont font("Liberation Sans");
    font.setPixelSize(30);
    font.setBold(true);
    label.setFont(font);
    label.setText("I");
    label.SetColor(clWhite);
    label.SetFontColor(clBlack);
    label.SetGlub(3);
    // Raised puts the shadow pass at (+3, +3), so a strip of it should show right of and below the
    // black stem.
    label.SetStyle(TLabel3DStyle::lsRaised);
    const QImage image = Render(label);
    // Compared as 8-bit values: a palette's derived colours carry finer components.
    const QRgb shadow = SystemColour(&label, clBtnShadow).rgb();
    bool shadowSeen = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            shadowSeen = shadowSeen || image.pixel(x, y) == shadow;
        }
    }
    EXPECT_TRUE(shadowSeen);
}

TEST(About, VersionTextComesFromTheMainCaption) {
    struct Case {
        QString caption;
        QString expected;
    };
    const Case cases[] = {
        {"v 1.01 Колебник", "версия 1.01"}, {"v 1", "версия 1"}, {"v", "версия "}};
    for (const auto& c : cases) {
        QWidget main;
        main.setWindowTitle(c.caption);
        // The title has to be set before this, because the text is checked straight after
        // construction.
        TAboutWindow about(&main);
        EXPECT_EQ(about.findChild<QLabel*>("Label_Wersij")->text(), c.expected);
    }
}

void MoveMouseOver(QWidget* widget) {
    // Sent directly, with no button held, so neither a real pointer nor a visible window is
    // needed.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

TEST(About, AddressesTurnBlueUnderTheMouseAndBlackOverTheForm) {
    QWidget main;
    TAboutWindow about(&main);
    auto* adres = about.findChild<QLabel*>("Label_Adres");
    auto* sait = about.findChild<QLabel*>("Label_Sait");
    MoveMouseOver(adres);
    EXPECT_EQ(TextColour(adres), clBlue);
    EXPECT_EQ(TextColour(sait), SystemColour(sait, clWindowText));
    MoveMouseOver(sait);
    EXPECT_EQ(TextColour(adres), clBlue) << "stays blue until the form's free area is reached";
    EXPECT_EQ(TextColour(sait), clBlue);
    MoveMouseOver(&about);
    EXPECT_EQ(TextColour(adres), clBlack);
    EXPECT_EQ(TextColour(sait), clBlack);
}

TEST(About, OkHidesTheWindowWhichStaysInExistence) {
    QWidget main;
    // Declared after its parent, so it is destroyed first and the parent never deletes an object
    // on the stack.
    TAboutWindow about(&main);
    about.show();
    ASSERT_TRUE(about.isVisible());
    about.findChild<QPushButton*>("BitBtn1")->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace
}  // namespace kolebnik::ui
