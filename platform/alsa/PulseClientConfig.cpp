#include "platform/alsa/PulseClientConfig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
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

fs::path GeneratedPath() {
    const fs::path folder = FromEnvironment("XDG_RUNTIME_DIR").value_or(fs::temp_directory_path());
    return folder / ("kolebnik-pulse-client-" + std::to_string(::getpid()) + ".conf");
}

}  // namespace

void TurnOffPulseMemfd() {
    const fs::path generated = GeneratedPath();
    const auto usual = UsualConfig();
    if (usual == generated) {
        return;
    }
    std::ofstream file(generated, std::ios::trunc);
    if (usual) {
        file << ".include " << usual->string() << "\n";
        for (const auto& dropIn : DropIns(*usual)) {
            file << ".include " << dropIn.string() << "\n";
        }
    }
    file << "enable-memfd = no\n";
    file.close();
    if (file) {
        ::setenv("PULSE_CLIENTCONFIG", generated.c_str(), 1);
        // The file must last as long as the process opens devices; it goes
        // with the process.
        static const struct Remover {
            fs::path path;
            ~Remover() {
                std::error_code error;
                fs::remove(path, error);
            }
        } remover{generated};
    }
}

}  // namespace kolebnik::alsa
