#pragma once
// Qt's platform plugins, checked before the application is made: Qt aborts the program when
// the platform it is asked for is not there.

#include <string>
#include <vector>

namespace kolebnik::app {

// The names the platform plugins installed for Qt answer to (offscreen, xcb, wayland, …),
// sorted; ExtraFolder (Qt's -platformpluginpath) is looked in too. Any thread, no application
// needed.
std::vector<std::string> PlatformNames(const std::string& ExtraFolder);

// Whether Qt finds a plugin for Requested, which is a name with Qt's options after a colon
// ("offscreen:fontengine=freetype"), or several tried in turn ("wayland;xcb"). Qt compares
// the names without regard to case.
bool PlatformAvailable(const std::string& Requested, const std::vector<std::string>& Names);

}  // namespace kolebnik::app
