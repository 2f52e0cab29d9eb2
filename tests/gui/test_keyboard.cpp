// The keyboard in both windows: Tab leaves the memos, Enter and Space press the focused
// button, the Menu key and Shift+F10 open the readout's menu, Esc closes the About window,
// Ctrl+Q quits from either window.

#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "tests/gui/PanelTestSupport.h"
#include "ui/AboutWindow.h"

namespace kolebnik::ui {
namespace {

class KeyboardTest : public testing::PanelTest {
  protected:
    void Show() {
        Open();
        form_->show();
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    }

    void Focus(QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(widget->hasFocus()) << widget->objectName().toStdString();
    }
};

TEST_F(KeyboardTest, TabLeavesEitherMemoWithoutTypingIntoIt) {
    Show();
    for (const char* name : {"Memo1", "Memo2"}) {
        SCOPED_TRACE(name);
        auto* memo = Find<QPlainTextEdit>(name);
        const QString before = memo->toPlainText();
        Focus(memo);
        QTest::keyClick(memo, Qt::Key_Tab);
        EXPECT_FALSE(memo->hasFocus());
        EXPECT_EQ(memo->toPlainText(), before);
        Focus(memo);
        QTest::keyClick(memo, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_FALSE(memo->hasFocus());
    }
}

// "Stop Record", then "Start Record" from the keyboard; then the toggle button "R P" down and
// up again.
TEST_F(KeyboardTest, EnterAndSpacePressTheFocusedButton) {
    struct Case {
        Qt::Key key;
        const char* name;
    };
    const Case cases[] = {
        {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Space, "Space"}};
    Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Text("Status"), "Recording");
        Focus(Find<QAbstractButton>("StopRec"));
        QTest::keyClick(Find<QWidget>("StopRec"), c.key);
        EXPECT_EQ(Text("Status"), "Idle");
        EXPECT_FALSE(sim_->InputRunning());
        Focus(Find<QAbstractButton>("StartRec"));
        QTest::keyClick(Find<QWidget>("StartRec"), c.key);
        EXPECT_EQ(Text("Status"), "Recording");

        auto* playThrough = Find<QToolButton>("SpeedButton1");
        Focus(playThrough);
        QTest::keyClick(playThrough, c.key);
        EXPECT_TRUE(form_->PlayThrough);
        QTest::keyClick(playThrough, c.key);
        EXPECT_FALSE(form_->PlayThrough);
        Settle();
        ASSERT_EQ(Text("Status"), "Idle");
        Click("StartRec");
    }
}

// A check box keeps Enter for itself: only Space ticks it.
TEST_F(KeyboardTest, EnterLeavesACheckBoxAsItIs) {
    Show();
    auto* loop = Find<QCheckBox>("cbLoop");
    Focus(loop);
    QTest::keyClick(loop, Qt::Key_Return);
    EXPECT_FALSE(loop->isChecked());
    QTest::keyClick(loop, Qt::Key_Space);
    EXPECT_TRUE(loop->isChecked());
}

// Wherever the focus is: the readout itself never takes it.
TEST_F(KeyboardTest, MenuKeyAndShiftF10OpenTheReadoutMenu) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* focus;
    };
    const Case cases[] = {{Qt::Key_Menu, Qt::NoModifier, "StopRec"},
                          {Qt::Key_F10, Qt::ShiftModifier, "cbLoop"},
                          {Qt::Key_Menu, Qt::NoModifier, "Memo1"}};
    Show();
    auto* menu = Find<QMenu>("ReadoutMenu");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus);
        auto* focus = Find<QWidget>(c.focus);
        Focus(focus);
        QTest::keyClick(focus, c.key, c.modifiers);
        ASSERT_TRUE(menu->isVisible());
        EXPECT_TRUE(menu->geometry().contains(Find<QWidget>("ST_Fr")->mapToGlobal(
            Find<QWidget>("ST_Fr")->rect().bottomLeft() + QPoint(2, 2))))
            << "below the readout";
        menu->hide();
    }
    QTest::keyClick(Find<QWidget>("cbLoop"), Qt::Key_F10);
    EXPECT_FALSE(menu->isVisible()) << "F10 alone is not the menu's key";
}

TEST_F(KeyboardTest, EscAndEnterCloseTheAboutWindow) {
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        Show();
        auto* about = new TAboutWindow(form_.get());
        Click("SpeedButton2");
        ASSERT_TRUE(QTest::qWaitForWindowActive(about));
        QTest::keyClick(about->focusWidget() ? about->focusWidget() : about, key);
        EXPECT_FALSE(about->isVisible()) << key;
        EXPECT_TRUE(form_->isVisible());
        form_.reset();
    }
}

// The shortcut ends the event loop from the About window as from the main window; the usual
// shutdown follows.
TEST_F(KeyboardTest, CtrlQQuitsFromEitherWindow) {
    for (const bool fromAbout : {false, true}) {
        SCOPED_TRACE(fromAbout ? "About window" : "main window");
        Show();
        auto* about = new TAboutWindow(form_.get());
        QWidget* target = form_.get();
        if (fromAbout) {
            Click("SpeedButton2");
            ASSERT_TRUE(QTest::qWaitForWindowActive(about));
            target = about;
        }
        QTimer::singleShot(0, target,
                           [target] { QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier); });
        QTimer::singleShot(5000, form_.get(), [] { QCoreApplication::exit(3); });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        form_.reset();
        EXPECT_FALSE(sim_->InputOpen());
    }
}

}  // namespace
}  // namespace kolebnik::ui
