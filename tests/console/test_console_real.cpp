#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "console/TResultWriter.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/real/RealDeviceSupport.h"

namespace kolebnik::console {
namespace {

using testing::Lines;
using testing::RunConsoleWith;

// The lines of one section of the list, without its title.
std::vector<std::string> Section(const std::string& List, const std::string& Title) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : Lines(List)) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == Title + ":";
            continue;
        }
        if (inside) {
            section.push_back(line);
        }
    }
    return section;
}

// Under the harness ALSA's default device is the private sound server: it records and plays,
// and -D names the mapper.
TEST(ConsoleRealDevices, ListsTheDefaultDeviceWithTheNameToPassToD) {
    const auto run = RunConsoleWith({"--list-devices"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    for (const char* title : {"Wave input devices", "Wave output devices"}) {
        const auto devices = Section(run.Out, title);
        ASSERT_GE(devices.size(), 2u) << title << ":\n" << run.Out;
        EXPECT_TRUE(std::regex_match(devices[0], std::regex(R"(  -1  default +-D default)")))
            << devices[0];
        EXPECT_TRUE(std::regex_match(devices[1], std::regex(R"(   0  default +-D default)")))
            << devices[1];
    }
    const auto mixers = Section(run.Out, "Mixer devices");
    ASSERT_FALSE(mixers.empty()) << run.Out;
    EXPECT_EQ(mixers[0].substr(0, 6), "   0  ");

    const auto mapped = RunConsoleWith({"--list-devices", "-D", "pulse"});
    ASSERT_EQ(mapped.Status, 0) << mapped.Err;
    const auto inputs = Section(mapped.Out, "Wave input devices");
    ASSERT_FALSE(inputs.empty());
    EXPECT_TRUE(std::regex_match(inputs[0], std::regex(R"(  -1  pulse +-D pulse)"))) << inputs[0];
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
