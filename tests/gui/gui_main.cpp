// One QApplication for all GUI tests, on the offscreen platform, with the hidden notification
// windows tied to its event loop as the program ties them, and a configuration folder of
// their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "ui/MessageHooks.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows read the user's saved calibrations: the tests have a folder of their own.
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    kolebnik::ui::InstallMessageHooks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
