// Both windows under the desktop's palette, light or dark: every text stands out from what it
// is drawn on. Run as it is, on the offscreen platform's light palette, with a dark palette set
// by the test before or after the windows exist, and (a ctest entry of its own) under Qt's gtk3
// platform theme with GTK's dark Adwaita, where KOLEBNIK_EXPECT_DARK_DESKTOP is set.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/gui/PanelTestSupport.h"
#include "ui/AboutWindow.h"
#include "ui/Colours.h"
#include "ui/Label3D.h"

namespace kolebnik::ui {
namespace {

double Luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The contrast ratio of the web's accessibility guidelines: 1 (none) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a control's text is drawn on: the face of the nearest control that fills its own
// background, else the window's.
QColor Backdrop(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->autoFillBackground() || w->isWindow()) {
            return w->palette().color(w->backgroundRole());
        }
    }
    return Qt::magenta;
}

struct TTextOn {
    QColor text;
    QColor backdrop;
    double least;  // the contrast it needs
};

// Normal text needs 4.5, large text 3 (the guidelines' levels).
TTextOn TextOf(const QWidget* widget) {
    if (const auto* label3D = qobject_cast<const TLabel3D*>(widget)) {
        return {label3D->FontColor(), label3D->Color(), 3.0};
    }
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(widget)) {
        return {memo->palette().color(QPalette::Text), memo->palette().color(QPalette::Base), 4.5};
    }
    if (qobject_cast<const QCheckBox*>(widget) == nullptr &&
        qobject_cast<const QAbstractButton*>(widget) != nullptr) {
        return {widget->palette().color(QPalette::ButtonText),
                widget->palette().color(QPalette::Button), 4.5};
    }
    return {widget->palette().color(QPalette::WindowText), Backdrop(widget), 4.5};
}

// A readout greyed as stale or not to be trusted, like a disabled control, is meant to recede.
bool InGreyText(const QWidget* widget) {
    const QColor grey = SystemColour(widget, clGrayText);
    return grey != SystemColour(widget, clWindowText) &&
           widget->palette().color(QPalette::WindowText) == grey;
}

// Every visible text-bearing control of the window: labels, check boxes, buttons, memos.
// Disabled ones are meant to recede.
void ExpectReadable(const QWidget* window) {
    int checked = 0;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        const bool text = qobject_cast<const QLabel*>(widget) ||
                          qobject_cast<const QAbstractButton*>(widget) ||
                          qobject_cast<const QPlainTextEdit*>(widget);
        if (!text || !widget->isVisibleTo(window) || !widget->isEnabled() ||
            widget->window() != window || InGreyText(widget)) {
            continue;
        }
        ++checked;
        const TTextOn on = TextOf(widget);
        EXPECT_GE(Contrast(on.text, on.backdrop), on.least)
            << window->objectName().toStdString() << "." << widget->objectName().toStdString()
            << ": " << on.text.name().toStdString() << " on " << on.backdrop.name().toStdString();
    }
    EXPECT_GT(checked, 5) << "the window's texts were found";
}

QPalette DarkPalette() {
    QPalette dark = QApplication::palette();
    const QColor face(53, 53, 53);
    dark.setColor(QPalette::Window, face);
    dark.setColor(QPalette::Button, face);
    dark.setColor(QPalette::Base, QColor(42, 42, 42));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(role, QColor(238, 238, 236));
    }
    return dark;
}

class ThemeTest : public testing::PanelTest {
  protected:
    void TearDown() override {
        PanelTest::TearDown();
        QApplication::setPalette(startPalette_);
    }

    // Both windows, shown, the About window in front.
    TAboutWindow* OpenBoth() {
        Open();
        form_->show();
        auto* about = new TAboutWindow(form_.get());
        Click("SpeedButton2");
        EXPECT_TRUE(QTest::qWaitForWindowExposed(about));
        return about;
    }

    // The windows follow a new desktop palette in steps of their event loop: until the
    // readout's face has become the new palette's.
    void TurnDesktop(const QPalette& palette) {
        QApplication::setPalette(palette);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return FaceColour(Find<QLabel>("ST_Fr")) == palette.color(QPalette::Base); }));
    }

    void ExpectBothReadable(const TAboutWindow* about) {
        ExpectReadable(form_.get());
        ExpectReadable(about);
        // The fixed colours keep their own values.
        EXPECT_EQ(TextColour(Find<QLabel>("Status")), clBlack);
        EXPECT_EQ(about->findChild<TLabel3D*>("Label3D2")->FontColor(), clPurple);
    }

  private:
    const QPalette startPalette_ = QApplication::palette();
};

// The desktop's own palette: the platform's light one, or the gtk3 theme's dark one.
TEST_F(ThemeTest, BothWindowsAreReadableUnderTheDesktopPalette) {
    if (std::getenv("KOLEBNIK_EXPECT_DARK_DESKTOP") != nullptr) {
        ASSERT_TRUE(IsDark(QApplication::palette())) << "the dark theme is not in effect";
    }
    const TAboutWindow* about = OpenBoth();
    ExpectBothReadable(about);
    // A reading in the readout's own colours, not the grey of no reading yet.
    sim_->SetInputSignal(0, sim::Signal::Sine(1000, 16000));
    Blocks(12);
    const auto* readout = Find<QLabel>("ST_Fr");
    EXPECT_GE(Contrast(TextColour(readout), FaceColour(readout)), 4.5);
    // The readout and the windows take the desktop's faces, not fixed light ones.
    EXPECT_EQ(FaceColour(Find<QLabel>("ST_Fr")), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(form_->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Window));
    EXPECT_EQ(about->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Window));
}

// The status blinks yellow and green with each block while recording: on a plate it reads
// on, whichever the desktop's theme; back to black text, its plate is light again.
TEST_F(ThemeTest, TheRecordingBlinkReadsOnItsPlateInBothThemes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            QApplication::setPalette(DarkPalette());
        }
        Open();
        auto* status = Find<QLabel>("Status");
        std::vector<QColor> seen;
        for (int block = 0; block < 2; ++block) {
            Blocks(1);
            seen.push_back(TextColour(status));
            EXPECT_GE(Contrast(TextColour(status), Backdrop(status)), 4.0)
                << TextColour(status).name().toStdString() << " on "
                << Backdrop(status).name().toStdString();
        }
        EXPECT_EQ(seen, (std::vector<QColor>{clYellow, clGreen}));
        Click("StopRec");
        EXPECT_EQ(TextColour(status), clBlack);
        EXPECT_GE(Contrast(clBlack, Backdrop(status)), 7.0)
            << Backdrop(status).name().toStdString();
        form_.reset();
    }
}

TEST_F(ThemeTest, BothWindowsAreReadableWhenTheDesktopTurnsDarkAndBack) {
    struct Case {
        const char* name;
        bool darkBeforeTheWindows;
    };
    for (const Case c : {Case{"dark from the start", true}, Case{"turned dark later", false}}) {
        SCOPED_TRACE(c.name);
        const QPalette light = QApplication::palette();
        if (c.darkBeforeTheWindows) {
            QApplication::setPalette(DarkPalette());
        }
        const TAboutWindow* about = OpenBoth();
        if (!c.darkBeforeTheWindows) {
            TurnDesktop(DarkPalette());
        }
        ExpectBothReadable(about);
        EXPECT_EQ(FaceColour(Find<QLabel>("ST_Fr")), QColor(42, 42, 42));
        TurnDesktop(light);
        ExpectBothReadable(about);
        EXPECT_EQ(FaceColour(Find<QLabel>("ST_Fr")), light.color(QPalette::Base));
        form_.reset();
    }
}

}  // namespace
}  // namespace kolebnik::ui
