// The captions the desktop shows, read from the X server: the program's windows on Qt's xcb
// platform under a private X server (xvfb-run), on the simulated sound driver.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/Startup.h"
#include "platform/mm/Driver.h"
#include "platform/sim/SimDriver.h"
#include "ui/MessageHooks.h"
#include "ui/_1Unit.h"
#include "ui/_9About.h"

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

TEST(WindowTitles, TheMainWindowShowsItsCaptionAndTheAboutWindowNone) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "kolebnik";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    NameTheApplication();
    ui::InstallMessageHooks();
    sim::SimDriver::Install();
    {
        ui::TMainForm form("tq");
        auto* about = new ui::T_9Form_About(&form);
        form.show();
        about->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        EXPECT_EQ(WindowName(form.winId()), "v 1.01 Колебник");
        const std::string aboutName = WindowName(about->winId());
        EXPECT_EQ(aboutName.find_first_not_of(' '), std::string::npos) << '"' << aboutName << '"';
    }
    mm::InstallDriver(nullptr);
}

}  // namespace
}  // namespace kolebnik::app
