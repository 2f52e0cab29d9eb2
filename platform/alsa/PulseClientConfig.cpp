#include "platform/alsa/PulseClientConfig.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kolebnik::alsa {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::optional<fs::path>(value) : std::nullopt;
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The file the library itself would read: the one named in the environment,
// else the user's, else the system's.
std::optional<fs::path> UsualConfig() {
    if (auto named = FromEnvironment("PULSE_CLIENTCONFIG")) {
        return named;
    }
    std::vector<fs::path> candidates;
    if (auto configHome = FromEnvironment("XDG_CONFIG_HOME")) {
        candidates.push_back(*configHome / "pulse/client.conf");
    }
    if (auto home = FromEnvironment("HOME")) {
        candidates.push_back(*home / ".config/pulse/client.conf");
        candidates.push_back(*home / ".pulse/client.conf");
    }
    candidates.emplace_back("/etc/pulse/client.conf");
    const auto found = std::find_if(candidates.begin(), candidates.end(), Exists);
    return found != candidates.end() ? std::optional<fs::path>(*found) : std::nullopt;
}

// Its drop-in folder, which the library reads for the file it loads only.
std::vector<fs::path> DropIns(const fs::path& config) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(config.string() + ".d", error)) {
        if (entry.path().extension() == ".conf") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The configuration as text: the usual one taken in, memfd turned off.
std::string ConfigText() {
    std::string text;
    if (const auto usual = UsualConfig()) {
        text += ".include " + usual->string() + "\n";
        for (const auto& dropIn : DropIns(*usual)) {
            text += ".include " + dropIn.string() + "\n";
        }
    }
    return text + "enable-memfd = no\n";
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// The text lives in memory only, as an anonymous file that this process
// holds open until it ends: nothing is left behind in any folder, also when
// the process is killed. The library opens it anew by its /proc path, which
// names this process, so that a child (which inherits the environment) reads
// the same configuration while this process runs.
std::optional<std::string> ConfigInMemory() {
    const int fd = ::memfd_create("kolebnik-pulse-client.conf", MFD_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    if (!WriteAll(fd, ConfigText())) {
        ::close(fd);
        return std::nullopt;
    }
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
}

}  // namespace

void TurnOffPulseMemfd() {
    // Once per process: every device opened later reads the same file.
    static const std::optional<std::string> path = ConfigInMemory();
    if (path) {
        ::setenv("PULSE_CLIENTCONFIG", path->c_str(), 1);
    }
}

}  // namespace kolebnik::alsa
