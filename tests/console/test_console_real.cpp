#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "measure/ResultWriter.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/real/RealDeviceSupport.h"

namespace kolebnik::console {
namespace {

using testing::Lines;
using testing::RunConsoleWith;

// The recording devices of the list: the lines between its title and the mixers' title.
std::string RecordingSection(const std::string& List) {
    const std::string title = "Recording devices, each usable as -D NAME:\n";
    const auto begin = List.find(title);
    const auto end = List.find("\nMixers (");
    if (begin == std::string::npos || end == std::string::npos) {
        return {};
    }
    return List.substr(begin + title.size(), end + 1 - begin - title.size());
}

// Under the harness ALSA's default device is the private sound server. The recording devices
// are exactly what `arecord -L` lists, names and descriptions alike; each name, "default" once,
// records with -D as it stands.
TEST(ConsoleRealDevices, ListsTheRecordingDevicesAsArecordDoesEachUsableWithD) {
    const auto run = RunConsoleWith({"--list-devices"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string devices = RecordingSection(run.Out);
    EXPECT_EQ(devices, realdevice::Shell("arecord -L")) << run.Out;
    std::vector<std::string> names;
    for (const std::string& line : Lines(devices)) {
        if (!line.empty() && line[0] != ' ') {
            names.push_back(line);
        }
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "default"), 1) << devices;
    for (const std::string& name : names) {
        if (name != "default" && name != "pulse" && name != "pipewire") {
            continue;  // cards and plugins this machine may not have behind them
        }
        SCOPED_TRACE(name);
        ResetMeasurementState();
        const auto measured = RunConsoleWith({"--measure", "-D", name, "--count", "1"});
        EXPECT_EQ(measured.Status, 0) << measured.Err;
    }
    const std::string mixers = run.Out.substr(run.Out.find("\nMixers ("));
    EXPECT_NE(mixers.find("\n   0  "), std::string::npos) << run.Out;
}

// The null sink's monitor is silent: the counter forces a result every 59001 samples, 0.41 Hz.
TEST(ConsoleRealDevices, MeasuresTheDefaultDeviceLive) {
    ResetMeasurementState();
    const auto run = RunConsoleWith({"--measure", "-D", "default", "--count", "1"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT[0-9:.]{12} 0\.41)")))
        << lines[0];
}

// A run measuring a second server's 1000 Hz source while that server is killed and, a moment
// later, started again: one line says the loss, one the return, and the results go on.
TEST(ConsoleRealDevices, ALiveRunOutlivesARestartOfTheSoundServer) {
    using namespace std::chrono_literals;
    if (!realdevice::DefaultFollowsPulseServer()) {
        GTEST_SKIP() << realdevice::kNoSecondServer;
    }
    realdevice::PrivateServer server;
    ASSERT_TRUE(server.Answers());
    const std::string usual = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    ResetMeasurementState();
    testing::TRun run;
    std::thread measuring([&run] {
        run = RunConsoleWith({"--measure", "-D", "default", "--seconds", "16"});
    });
    std::this_thread::sleep_for(3s);
    server.Kill();
    std::this_thread::sleep_for(2s);
    const bool back = server.Restart();
    const std::string restarted = LocalTimeText(std::chrono::system_clock::now());
    measuring.join();
    setenv("PULSE_SERVER", usual.c_str(), 1);
    ASSERT_TRUE(back);

    EXPECT_EQ(run.Status, 0) << run.Err;
    const auto errors = Lines(run.Err);
    ASSERT_EQ(errors.size(), 2u) << run.Err;
    EXPECT_TRUE(std::regex_match(errors[0], std::regex(R"(kolebnik: recording stopped: .+; )"
                                                       R"(trying again every 2 s)")))
        << errors[0];
    EXPECT_EQ(errors[1], "kolebnik: recording resumed");
    // The last result was measured after the return (the first after it may count a crossing
    // across the gap). The local times of one run compare as text.
    const auto lines = Lines(run.Out);
    ASSERT_FALSE(lines.empty());
    std::smatch result;
    ASSERT_TRUE(std::regex_match(lines.back(), result, std::regex(R"((\S+) (\d+\.\d\d))")))
        << run.Out;
    EXPECT_GT(result[1].str(), restarted) << run.Out;
    EXPECT_NEAR(std::stod(result[2]), 1000, 1) << run.Out;
}

// Nothing plays into the sink: the fine reading of its monitor is that there is no signal.
TEST(ConsoleRealDevices, FineReadingOfTheSilentDefaultDeviceSaysNoSignal) {
    const auto run = RunConsoleWith({"--measure", "-D", "default", "--fine", "--count", "1"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT[0-9:.]{12} no signal)")))
        << lines[0];
}

}  // namespace
}  // namespace kolebnik::console
