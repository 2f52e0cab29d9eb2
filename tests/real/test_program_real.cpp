// The program itself, in its full window (offscreen), recording from ALSA's "default" on a
// sound server: what a killed run leaves behind, and how it ends while the server hangs.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/real/RealDeviceSupport.h"

namespace kolebnik::realdevice {
namespace {

using Clock = std::chrono::steady_clock;

std::set<std::string> EntriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string TextOf(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The full window, which records from start-up; `environment` goes before the command.
std::unique_ptr<Child> StartProgram(const std::string& environment = "") {
    return std::make_unique<Child>(environment + " QT_QPA_PLATFORM=offscreen exec " +
                                   KOLEBNIK_PROGRAM + " tq >/dev/null 2>&1");
}

bool WaitUntilRecording(const std::string& pactl = "pactl") {
    return WaitUntilSucceeds(pactl + " list short source-outputs | grep -q .");
}

// The client configuration that keeps sound data out of memfd memory lives in memory too: a run
// ended by SIGKILL leaves no file in the runtime folder, and sound still travels by POSIX shared
// memory.
TEST(ProgramReal, AKilledRunLeavesNothingBehind) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const auto before = EntriesOf(runtime);
    auto program = StartProgram();
    ASSERT_TRUE(WaitUntilRecording());
    const std::string maps = TextOf("/proc/" + std::to_string(program->Pid()) + "/maps");
    EXPECT_EQ(maps.find("memfd:pulseaudio"), std::string::npos) << "sound data in memfd memory";
    program->End(SIGKILL);
    EXPECT_EQ(EntriesOf(runtime), before);
}

struct FrozenCase {
    const char* name;
    int signal;
};

class FrozenServerTest : public ::testing::TestWithParam<FrozenCase> {};

// A stopped server answers nothing: the stream's reset is given up after a second, and the
// program ends within two.
TEST_P(FrozenServerTest, TheProgramEndsInTimeOnATerminationSignal) {
    if (!DefaultFollowsPulseServer()) {
        GTEST_SKIP() << kNoSecondServer;
    }
    PrivateServer server;
    ASSERT_TRUE(server.Answers());
    auto program = StartProgram("PULSE_SERVER=" + server.Address());
    ASSERT_TRUE(WaitUntilRecording("pactl -s " + server.Address()));
    std::this_thread::sleep_for(300ms);

    server.Freeze();
    const auto asked = Clock::now();
    program->Signal(GetParam().signal);
    CheckUntil([&] { return program->Finished(); }, 10ms);
    const auto took = Clock::now() - asked;
    server.Thaw();
    EXPECT_TRUE(program->Finished());
    EXPECT_LT(took, 2s) << std::chrono::duration<double>(took).count() << " s";
}

// The console measuring the server's sine: stopped, the server answers nothing, and Ctrl+C
// ends the run within 2 s all the same. Every result measured is out, the stop that got no
// answer is said, and the exit status says the run failed.
TEST(ProgramReal, AConsoleRunEndsInTimeWithItsServerFrozen) {
    if (!DefaultFollowsPulseServer()) {
        GTEST_SKIP() << kNoSecondServer;
    }
    PrivateServer server;
    ASSERT_TRUE(server.Answers());
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kolebnik-frozen-console-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string out = (folder / "out").string();
    const std::string err = (folder / "err").string();
    Child program("PULSE_SERVER=" + server.Address() + " exec " + KOLEBNIK_PROGRAM +
                  " --measure >" + out + " 2>" + err);
    ASSERT_TRUE(WaitUntilSucceeds("test $(wc -l <" + out + ") -ge 2"));

    server.Freeze();
    const auto asked = Clock::now();
    program.Signal(SIGINT);
    CheckUntil([&] { return program.Finished(); }, 10ms);
    const auto took = Clock::now() - asked;
    server.Thaw();
    const std::string results = TextOf(out);
    const std::string errors = TextOf(err);
    std::filesystem::remove_all(folder);

    ASSERT_TRUE(program.Finished());
    EXPECT_LT(took, 2s) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(program.ExitStatus(), 1) << errors;
    EXPECT_NE(errors.find("did not respond"), std::string::npos) << errors;
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), '\n') << "every line out whole";
    std::istringstream lines(results);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\S+ \d+\.\d\d)"))) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, FrozenServerTest,
                         ::testing::Values(FrozenCase{"SIGTERM", SIGTERM},
                                           FrozenCase{"SIGINT", SIGINT},
                                           FrozenCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kolebnik::realdevice
