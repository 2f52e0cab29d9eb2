// One QApplication for all GUI tests, on the offscreen platform, with the hidden notification
// windows tied to its event loop as the program ties them.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/MessageHooks.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kolebnik::ui::InstallMessageHooks();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
