// One QApplication for all GUI tests, on the offscreen platform with a screen of a common
// desktop's size (1600 x 1200; the platform's own is smaller than the full window; another in
// KOLEBNIK_TEST_SCREEN, as "1024x600"), and a configuration folder of their own. Each test that
// needs them makes a sound context of its own with the hidden windows tied to the event loop
// (PanelTestSupport.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray OffscreenWithADesktopScreen(const QTemporaryDir& folder) {
    const QString config = folder.filePath("offscreen-screen.json");
    const QStringList size = qEnvironmentVariable("KOLEBNIK_TEST_SCREEN", "1600x1200").split('x');
    QFile file(config);
    if (size.size() == 2 && file.open(QIODevice::WriteOnly)) {
        file.write(QString(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, )"
                           R"("width": %1, "height": %2, "logicalDpi": 96, "dpr": 1}]})")
                       .arg(size[0], size[1])
                       .toUtf8());
    }
    return "offscreen:configfile=" + config.toLocal8Bit();
}

}  // namespace

int main(int argc, char** argv) {
    // The windows read the user's saved calibrations: the tests have a folder of their own.
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", OffscreenWithADesktopScreen(config));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
