#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
// are exactly what `arecord -L` lists, names and descriptions alike, then the test tone; each
// name, "default" once, records with -D as it stands.
TEST(ConsoleRealDevices, ListsTheRecordingDevicesAsArecordDoesEachUsableWithD) {
    const auto run = RunConsoleWith({"--list-devices"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string devices = RecordingSection(run.Out);
    // Only its standard output: a PulseAudio client also warns there of a stale shared-memory
    // segment that a killed server left behind.
    EXPECT_EQ(devices, realdevice::Shell("{ arecord -L 2>/dev/null; }") +
                           "tone:FREQ\n    The built-in test tone of FREQ Hz (above 0, below "
                           "24000) on both channels\n")
        << run.Out;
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
        const auto measured = RunConsoleWith({"--measure", "-D", name, "--count", "1"});
        EXPECT_EQ(measured.Status, 0) << measured.Err;
    }
    const std::string mixers = run.Out.substr(run.Out.find("\nMixers ("));
    EXPECT_NE(mixers.find("\n   0  "), std::string::npos) << run.Out;
}

// A stopped server answers nothing: the list ends in time and says why it has no mixer.
TEST(ConsoleRealDevices, ListingWithTheServerFrozenEndsInTimeAndSaysWhy) {
    if (!realdevice::DefaultFollowsPulseServer()) {
        GTEST_SKIP() << realdevice::kNoSecondServer;
    }
    realdevice::PrivateServer server;
    ASSERT_TRUE(server.Answers());
    const std::string usual = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    server.Freeze();
    const auto started = std::chrono::steady_clock::now();
    const auto run = RunConsoleWith({"--list-devices"});
    const auto took = std::chrono::steady_clock::now() - started;
    server.Thaw();
    setenv("PULSE_SERVER", usual.c_str(), 1);

    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_LT(took, std::chrono::seconds(3)) << std::chrono::duration<double>(took).count();
    EXPECT_NE(run.Out.find("(none counted: The sound device did not respond within a second)"),
              std::string::npos)
        << run.Out;
}

// The null sink's monitor is silent: the counter forces a result every 59001 samples, 0.41 Hz.
TEST(ConsoleRealDevices, MeasuresTheDefaultDeviceLive) {
    const auto run = RunConsoleWith({"--measure", "-D", "default", "--count", "1"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT[0-9:.]{12} 0\.41)")))
        << lines[0];
}

// The results of a run, each with its local time as text (the times of one run compare as
// text).
std::vector<std::pair<std::string, double>> Results(const std::string& Out) {
    std::vector<std::pair<std::string, double>> results;
    for (const std::string& line : Lines(Out)) {
        std::smatch result;
        if (std::regex_match(line, result, std::regex(R"((\S+) (\d+\.\d\d))"))) {
            results.emplace_back(result[1].str(), std::stod(result[2]));
        }
    }
    return results;
}

// A tone that plays before the run starts: the first reading is the tone's, also where the
// server starts a new stream with silence of its own (PipeWire).
TEST(ConsoleRealDevices, TheFirstReadingOfAToneIsTheTone) {
    const auto tone = realdevice::PlayTone(1000, 1000);
    const auto run = RunConsoleWith({"--measure", "-D", "default", "--count", "1"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto results = Results(run.Out);
    ASSERT_EQ(results.size(), 1u) << run.Out;
    EXPECT_NEAR(results[0].second, 1000, 1.5) << run.Out;
}

// A run measuring a 1000 Hz tone played into the sink while the route's server is killed and,
// a moment later, started again (the tone with it): one line says the loss, one the return,
// and the results go on.
TEST(ConsoleRealDevices, ALiveRunOutlivesARestartOfTheSoundServer) {
    using namespace std::chrono_literals;
    auto tone = realdevice::PlayTone(1000, 1000);
    testing::TRun run;
    std::thread measuring([&run] {
        run = RunConsoleWith({"--measure", "-D", "default", "--seconds", "16"});
    });
    std::this_thread::sleep_for(3s);
    bool back = false;
    std::string restarted;
    {
        realdevice::ServerOutage outage;
        tone.reset();
        std::this_thread::sleep_for(2s);
        back = outage.Restart();
        tone = realdevice::PlayTone(1000, 1000);
        restarted = LocalTimeText(std::chrono::system_clock::now());
    }
    measuring.join();
    ASSERT_TRUE(back);

    EXPECT_EQ(run.Status, 0) << run.Err;
    const auto errors = Lines(run.Err);
    ASSERT_EQ(errors.size(), 2u) << run.Err;
    EXPECT_TRUE(std::regex_match(errors[0], std::regex(R"(kolebnik: recording stopped: .+; )"
                                                       R"(trying again every 2 s)")))
        << errors[0];
    EXPECT_EQ(errors[1], "kolebnik: recording resumed");
    // Measured after the return. Recording may resume before the new tone plays, so the first
    // result's second may hold some silence (that nothing from before the gap is counted in is
    // the simulated tests' to show); a second later each result is the tone.
    const auto results = Results(run.Out);
    const auto returned = std::find_if(results.begin(), results.end(), [&](const auto& result) {
        return result.first > restarted;
    });
    ASSERT_GE(results.end() - returned, 3) << run.Out;
    EXPECT_GT(returned->second, 0) << run.Out;
    EXPECT_LT(returned->second, 1050) << run.Out;
    for (auto result = returned + 1; result != results.end(); ++result) {
        EXPECT_NEAR(result->second, 1000, 1) << run.Out;
    }
}

// Started with the route's server down, a run says so in one line, waits for the server and
// measures once it is up, also where the system's ALSA configuration names the server's plugin
// only while a server answers.
TEST(ConsoleRealDevices, ARunStartedWithTheServerDownMeasuresOnceItIsUp) {
    using namespace std::chrono_literals;
    const realdevice::SystemAlsaConfiguration systemConfiguration;
    realdevice::ServerOutage outage;
    ASSERT_TRUE(outage.Killed());
    testing::TRun run;
    std::thread measuring([&run] {
        run = RunConsoleWith({"--measure", "-D", "default", "--seconds", "10"});
    });
    std::this_thread::sleep_for(2500ms);  // a retry finds no server either
    const bool up = outage.Restart();
    auto tone = realdevice::PlayTone(1000, 1000);
    measuring.join();
    ASSERT_TRUE(up);

    EXPECT_EQ(run.Status, 0) << run.Err;
    const auto errors = Lines(run.Err);
    ASSERT_EQ(errors.size(), 1u) << run.Err;
    EXPECT_TRUE(std::regex_match(errors[0], std::regex(R"(kolebnik: Could not open the input )"
                                                       R"(device for recording: \S.*; trying )"
                                                       R"(again every 2 s)")))
        << errors[0];
    const auto results = Results(run.Out);
    ASSERT_GE(results.size(), 2u) << run.Out;
    EXPECT_NEAR(results.back().second, 1000, 1) << run.Out;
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

// A tone the sound server plays into its own sink comes back on the monitor with the same
// clock: the calibration finds no error worth the name, is saved for ALSA's default device and
// applied to the next fine run, which says so.
TEST(ConsoleRealDevices, ALiveCalibrationIsSavedAndApplied) {
    const testing::TTempDir config;
    setenv("XDG_CONFIG_HOME", config.File("config").c_str(), 1);
    const auto tone = realdevice::PlayTone(1000, 1000);
    const auto calibration =
        RunConsoleWith({"--calibrate", "1000", "-D", "default", "--seconds", "4"});
    ASSERT_EQ(calibration.Status, 0) << calibration.Err;
    std::smatch line;
    ASSERT_TRUE(std::regex_match(
        calibration.Out, line,
        std::regex(R"(clock correction: ([+-]\d+\.\d+) ppm ±(\d+\.\d+) ppm \(4 s of 1000 Hz\)\n)")))
        << calibration.Out;
    EXPECT_LT(std::abs(std::stod(line[1])), 5.0) << "the sink's own clock";
    EXPECT_NE(calibration.Err.find("saved for default at 48000 Hz in " + config.File("config") +
                                   "/kolebnik/calibration.ini"),
              std::string::npos)
        << calibration.Err;

    const auto fine = RunConsoleWith({"--measure", "-D", "default", "--fine", "--count", "2"});
    ASSERT_EQ(fine.Status, 0) << fine.Err;
    EXPECT_NE(fine.Err.find("kolebnik: calibrated: " + line[1].str()), std::string::npos)
        << fine.Err;
    const auto lines = Lines(fine.Out);
    ASSERT_EQ(lines.size(), 2u) << fine.Out;
    std::smatch reading;
    ASSERT_TRUE(std::regex_match(lines[1], reading, std::regex(R"(\S+ (\d+\.\d+) ±\S+ Hz ok)")))
        << lines[1];
    // The sink's clock is the reference's own, so the corrected reading is the tone itself;
    // it may land on either side of 1000.
    EXPECT_NEAR(std::stod(reading[1]), 1000.0, 0.001) << lines[1];
}

// A stereo pair played into the sink: 997 Hz on the left, a 10 kHz reference on the right. The
// two share the server's clock, so through the reference the left tone reads its own frequency
// to the digits its uncertainty supports, and the reference shows no offset worth the name.
TEST(ConsoleRealDevices, AStereoPairReadsTheLeftToneThroughTheRightOne) {
    const auto tone = realdevice::PlayTone(997, 10000);
    const auto run = RunConsoleWith(
        {"--measure", "-D", "default", "--fine", "--reference", "10000", "--csv", "--count", "3"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto rows = Lines(run.Out);
    ASSERT_EQ(rows.size(), 4u) << run.Out;
    // The first window may hold the tone's start.
    std::smatch row;
    ASSERT_TRUE(std::regex_match(
        rows[3], row, std::regex(R"([^,]+,([0-9.]+),([0-9.e-]+),[0-9.]+,ok,(-?[0-9.e-]+),ok)")))
        << run.Out;
    EXPECT_NEAR(std::stod(row[1]), 997.0, std::max(2.0 * std::stod(row[2]), 1e-6)) << rows[3];
    EXPECT_LT(std::abs(std::stod(row[3])), 0.01) << "one clock for both channels";
}

}  // namespace
}  // namespace kolebnik::console
