#pragma once
// The program's files in the user's configuration folder: where it is, and reading and
// replacing a file there safely against a kill, a full disk and another program saving at the
// same moment. Paths are bytes as the system gives them (a folder name that is no UTF-8 is
// kept as it is).

#include <functional>
#include <optional>
#include <string>

namespace kolebnik::settings {

// $XDG_CONFIG_HOME/kolebnik, or ~/.config/kolebnik when the variable is unset, empty or not
// an absolute path (which the XDG Base Directory rules say to ignore). Any thread.
std::string ConfigFolder();

// What reading a file found: nothing there (Absent), its Text, or neither when it cannot be
// read (a folder, no permission).
struct TFileRead {
    bool Absent = false;
    std::optional<std::string> Text;
};
TFileRead ReadConfigFile(const std::string& Path);

// Gets what the file holds now and gives the text to write; false, with Problem, writes
// nothing.
using TFileEdit =
    std::function<bool(const TFileRead& Now, std::string& Text, std::string& Problem)>;

// Makes the folder, takes the file's lock (a file beside it, ".lock" added to its name),
// reads the file under it, lets Edit change it and puts the new text in place in one step: no
// reader sees half a file, a kill leaves the old one. A symbolic link stays a link: the file it
// points at is replaced. False with Error: NotSaved and the reason, or Edit's problem.
bool UpdateConfigFile(const std::string& Path, const TFileEdit& Edit, const std::string& NotSaved,
                      std::string& Error);

}  // namespace kolebnik::settings
