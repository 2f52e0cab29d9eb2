#pragma once
// What the console tests share: running the console mode on a command line, signals and
// files to measure.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/Console.h"

namespace kolebnik::console::testing {

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// The arguments after the program's name.
inline TRun RunConsoleWith(std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), "kolebnik");
    std::vector<char*> argv;
    for (std::string& argument : Arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::ostringstream out;
    std::ostringstream err;
    TRun run;
    run.Status = RunConsole(static_cast<int>(Arguments.size()), argv.data(), out, err);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

inline std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream stream(Text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A sine continuing its phase from frame Start, so that pieces of it join without a seam.
inline std::vector<std::int16_t> Sine(double Hz, std::size_t Length, std::int32_t Rate,
                                      double Amplitude, std::size_t Start = 0) {
    std::vector<std::int16_t> signal(Length);
    for (std::size_t n = 0; n < Length; ++n) {
        const double cycles = std::fmod(static_cast<double>(n + Start) * Hz / Rate, 1.0);
        signal[n] = static_cast<std::int16_t>(
            std::lround(Amplitude * std::sin(2.0 * std::numbers::pi * cycles)));
    }
    return signal;
}

// A folder of its own for one test, removed afterwards.
class TTempDir {
  public:
    TTempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kolebnik-console.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::filesystem::filesystem_error(
                "cannot make a test folder", pattern,
                std::error_code(errno, std::generic_category()));
        }
        FPath = pattern;
    }
    ~TTempDir() { std::filesystem::remove_all(FPath); }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    std::string File(std::string_view Name) const { return (FPath / Name).string(); }

  private:
    std::filesystem::path FPath;
};

}  // namespace kolebnik::console::testing
