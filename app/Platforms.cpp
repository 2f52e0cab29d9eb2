/*
 * Collects the platform names that the plugin files on disk declare, and tests a requested
 * platform against such a list. The two halves meet in lower case: PlatformNames lowers the names
 * it gathers and PlatformAvailable lowers the request, but not the list it is given.
 */
#include "app/Platforms.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace kolebnik::app {
namespace {

// Where Qt looks for platform plugins: its own folders, then those the environment adds.
QStringList PluginFolders(const std::string& ExtraFolder) {
    QStringList folders;
    for (const QString& path : QCoreApplication::libraryPaths()) {
        folders.append(path + "/platforms");
    }
    // An unset variable reads as an empty string, which splits into no folders. These folders and
    // ExtraFolder are used as they are, without "/platforms" added.
    const QString fromEnvironment = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    folders += fromEnvironment.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    if (!ExtraFolder.empty()) {
        folders.append(QString::fromStdString(ExtraFolder));
    }
    return folders;
}

// A plugin's names are in its metadata, which is read without loading the library.
QStringList KeysOf(const QString& Library) {
    // A file without plugin metadata gives empty objects here, and so no keys.
    const QJsonObject meta = QPluginLoader(Library).metaData().value("MetaData").toObject();
    QStringList keys;
    for (const auto& key : meta.value("Keys").toArray()) {
        keys.append(key.toString());
    }
    return keys;
}

}  // namespace

std::vector<std::string> PlatformNames(const std::string& ExtraFolder) {
    std::vector<std::string> names;
    for (const QString& folder : PluginFolders(ExtraFolder)) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({"*.so"}, QDir::Files)) {
            for (const QString& key : KeysOf(dir.filePath(file))) {
                names.push_back(key.toLower().toStdString());
            }
        }
    }
    std::sort(names.begin(), names.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool PlatformAvailable(const std::string& Requested, const std::vector<std::string>& Names) {
    for (const QString& choice : QString::fromStdString(Requested).split(';', Qt::SkipEmptyParts)) {
        // "XCB:a=b" is compared as "xcb". One match among the choices is enough, and an empty
        // request has none.
        const std::string name = choice.section(':', 0, 0).toLower().toStdString();
        if (std::find(Names.begin(), Names.end(), name) != Names.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace kolebnik::app
