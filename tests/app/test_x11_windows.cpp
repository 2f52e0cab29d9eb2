// The program's windows on Qt's xcb platform under a private X server (xvfb-run), on the
// simulated sound driver: the captions the desktop shows, read from the X server, and the full
// window on a screen too small for it. Each test makes its own application: one test a run.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/Startup.h"
#include "platform/SoundContext.h"
#include "platform/sim/SimDriver.h"
#include "ui/AboutWindow.h"
#include "ui/MainWindow.h"
#include "ui/MessageHooks.h"

namespace kolebnik::app {
namespace {

// The window's _NET_WM_NAME as xprop prints it, without the quotes; "?" when xprop has none.
std::string WindowName(WId window) {
    const std::string command = "xprop -id " + std::to_string(window) + " _NET_WM_NAME";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "?";
    }
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    ::pclose(pipe);
    const auto open = text.find('"');
    const auto close = text.rfind('"');
    return open == std::string::npos || close == open ? "?"
                                                      : text.substr(open + 1, close - open - 1);
}

// The application as the program makes it, on the X server.
class X11Application {
  public:
    X11Application() : application_((qputenv("QT_QPA_PLATFORM", "xcb"), argc_), argv_) {
        NameTheApplication();
        ui::InstallMessageHooks();
        sim::SimDriver::Install();
    }

  private:
    platform::TSoundContext sound_;
    int argc_ = 1;
    char name_[9] = "kolebnik";
    char* argv_[2] = {name_, nullptr};
    QApplication application_;
};

TEST(X11Windows, TheMainWindowShowsItsCaptionAndTheAboutWindowNone) {
    X11Application application;
    {
        ui::TMainWindow form("tq");
        auto* about = new ui::TAboutWindow(&form);
        form.show();
        about->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        EXPECT_EQ(WindowName(form.winId()), "v 1.01 Колебник");
        const std::string aboutName = WindowName(about->winId());
        EXPECT_EQ(aboutName.find_first_not_of(' '), std::string::npos) << '"' << aboutName << '"';
    }
}

// Run with a scale factor of 2 on a 1600 x 1200 screen, which leaves 800 x 600 for the
// window's 1095 x 709: the window stays on the screen and scrolls to every control.
TEST(X11Windows, TheFullWindowScrollsWhereTheScreenIsTooSmall) {
    X11Application application;
    ui::TMainWindow form("tq");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect room = form.screen()->availableGeometry();
    ASSERT_LT(room.width(), 1095) << "run it with QT_SCALE_FACTOR=2 on a 1600 x 1200 screen";
    EXPECT_TRUE(room.contains(form.geometry())) << "the window is on the screen";
    auto* scroll = form.findChild<QScrollArea*>("ScrollArea");
    ASSERT_NE(scroll, nullptr);
    QWidget* client = form.ClientArea();
    QWidget* view = scroll->viewport();
    const auto shown = [&](QPoint atClient) {
        return view->rect().contains(client->mapTo(view, atClient));
    };
    // Both bars at their ends show the client area's far corner; at their starts its near one.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_TRUE(shown(QPoint(client->width() - 1, client->height() - 1)));
    scroll->horizontalScrollBar()->setValue(0);
    scroll->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(shown(QPoint(0, 0)));
    // A control past the screen's edge comes into view whole.
    auto* exit = form.findChild<QAbstractButton*>("Button2");
    ASSERT_NE(exit, nullptr);
    scroll->ensureWidgetVisible(exit, 0, 0);
    EXPECT_TRUE(view->rect().contains(QRect(exit->mapTo(view, QPoint(0, 0)), exit->size())));
}

}  // namespace
}  // namespace kolebnik::app
