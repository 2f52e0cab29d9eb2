/*
 * Tests the command line in two ways: ParseCommandLine and PlatformAvailable are called directly,
 * and the built program is run to check its exit codes, messages, signal handling, remembered
 * input and screenshots. Most runs go through the Program class, which forks the child with both
 * outputs on pipes; Wait then collects the output and gives the exit code, after which out and err
 * can be compared. Runs that open a window use Qt's offscreen platform and a test tone, so they
 * need neither a display nor a sound device.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/Platforms.h"
#include "tests/platform/RepeatUntil.h"

namespace kolebnik::app {
namespace {

using TAction = TCommandLine::TAction;

// One command line and what must come of it. For an Error only the action and errorPart are
// compared, so the other fields stay empty there.
struct ParseCase {
    std::vector<std::string> args;
    TAction action;
    std::string firstArgument;
    std::string device;
    double toneHz;  // 0: none
    std::string errorPart;
};

TEST(CommandLine, ParsesTheModeTheDeviceAndTheTestTone) {
    const ParseCase cases[] = {
        {{}, TAction::Run, "", "", 0, ""},
        {{"tq"}, TAction::Run, "tq", "", 0, ""},
        {{"tq", "-D", "hw:1"}, TAction::Run, "tq", "hw:1", 0, ""},
        {{"-D", "tone:1000", "tq"}, TAction::Run, "-D", "", 1000, ""},
        {{"-Dplughw:CARD=X,DEV=0"},
         TAction::Run,
         "-Dplughw:CARD=X,DEV=0",
         "plughw:CARD=X,DEV=0",
         0,
         ""},
        {{"--device", "pulse"}, TAction::Run, "--device", "pulse", 0, ""},
        {{"--device=default"}, TAction::Run, "--device=default", "default", 0, ""},
        {{"-D", "tone:440.5"}, TAction::Run, "-D", "", 440.5, ""},
        {{"words", "tq"}, TAction::Run, "words", "", 0, ""},
        {{"tq", "--help"}, TAction::Help, "tq", "", 0, ""},
        {{"-h"}, TAction::Help, "-h", "", 0, ""},
        {{"--version"}, TAction::Version, "--version", "", 0, ""},
        {{"--bogus"}, TAction::Error, "", "", 0, "unknown option '--bogus'"},
        {{"tq", "-x"}, TAction::Error, "", "", 0, "unknown option '-x'"},
        {{"-D"}, TAction::Error, "", "", 0, "needs a device name"},
        {{"--device="}, TAction::Error, "", "", 0, "needs a device name"},
        {{"-D", "tone:"}, TAction::Error, "", "", 0, "invalid test tone frequency ''"},
        {{"-D", "tone:abc"}, TAction::Error, "", "", 0, "invalid test tone frequency 'abc'"},
        {{"-D", "tone:0"}, TAction::Error, "", "", 0, "invalid test tone frequency '0'"},
        {{"-D", "tone:24000"}, TAction::Error, "", "", 0, "below 24000"},
        {{"-D", "tone:-5"}, TAction::Error, "", "", 0, "'-5'"},
        {{"-D", "tone:1e3x"}, TAction::Error, "", "", 0, "'1e3x'"},
        {{"--screenshot"}, TAction::Error, "", "", 0, "needs a folder"},
        // Qt's own options, with their values, are left to Qt; "tq" is first after them.
        {{"-style", "fusion", "tq"}, TAction::Run, "tq", "", 0, ""},
        {{"--style", "fusion", "-platform", "offscreen", "tq"}, TAction::Run, "tq", "", 0, ""},
        {{"-style=fusion", "tq", "-D", "hw:2"}, TAction::Run, "tq", "hw:2", 0, ""},
        {{"tq", "-display", ":1", "-reverse"}, TAction::Run, "tq", "", 0, ""},
        {{"-platform"}, TAction::Error, "", "", 0, "option '-platform' needs a value"},
        {{"-stylish"}, TAction::Error, "", "", 0, "unknown option '-stylish'"},
    };
    for (const auto& c : cases) {
        const TCommandLine line = ParseCommandLine(c.args);
        const std::string where = c.args.empty() ? "(none)" : c.args.front();
        // Stops at a wrong action, since the fields checked below mean something else, or nothing,
        // under another one.
        ASSERT_EQ(line.Action, c.action) << where << " " << line.Error;
        if (c.action == TAction::Error) {
            EXPECT_NE(line.Error.find(c.errorPart), std::string::npos) << line.Error;
            continue;
        }
        EXPECT_EQ(line.FirstArgument, c.firstArgument) << where;
        EXPECT_EQ(line.Source.Device, c.device) << where;
        // 0 can stand for "none" because a tone of 0 Hz is refused, as a case above checks.
        EXPECT_EQ(line.Source.ToneHz.value_or(0), c.toneHz) << where;
        EXPECT_FALSE(line.Fine) << where;
    }
}

TEST(CommandLine, QtsPlatformOptionIsNoted) {
    // Only the platform option sets the flag; another of Qt's options with a value does not.
    EXPECT_TRUE(ParseCommandLine({"-platform", "offscreen"}).PlatformChosen);
    EXPECT_FALSE(ParseCommandLine({"-style", "fusion"}).PlatformChosen);
}

TEST(CommandLine, FineStartsTheWindowInFineMode) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--fine"}, {"tq", "--fine", "-D", "tone:997.3"}}) {
        const TCommandLine line = ParseCommandLine(args);
        EXPECT_EQ(line.Action, TAction::Run) << line.Error;
        EXPECT_TRUE(line.Fine);
        // Unlike Qt's own options, --fine counts as the first argument, so "--fine" before "tq"
        // would be what is reported here.
        EXPECT_EQ(line.FirstArgument, args.front());
    }
}

// The program as a child process, with its output collected and a generous deadline.
class Program {
  public:
    explicit Program(const std::vector<std::string>& args, bool withDisplay = true) {
        int out[2];
        int err[2];
        // With O_CLOEXEC the child's spare copies of the pipe ends close at execv, while the
        // copies dup2 makes on 1 and 2 stay open. The parent closes its write ends below, so the
        // pipes end when the child's side does.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            // The environment is changed in the child alone, after the fork. Both display
            // variables are always taken out, so a run never opens a window on the desktop of
            // whoever runs the tests.
            if (withDisplay) {
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            } else {
                ::unsetenv("QT_QPA_PLATFORM");
            }
            std::vector<char*> argv{const_cast<char*>(KOLEBNIK_PROGRAM)};
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            // execv needs the null at the end and returns only when it fails. The child then
            // leaves through _exit, which skips the exit handlers it inherited from the test
            // process, and 127 shows up as the exit code.
            argv.push_back(nullptr);
            ::execv(KOLEBNIK_PROGRAM, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Program() {
        // Ends a child that a failed assertion left running. pid_ is -1 after a failed fork and
        // must not reach kill, where -1 means every process the caller may signal.
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        ::close(out_);
        ::close(err_);
    }

    pid_t Pid() const { return pid_; }

    // The exit code; -1 when it ended by a signal or outlived the deadline.
    int Wait(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        while (true) {
            // Emptied on every round: a child that fills a pipe nobody reads would block in its
            // write and never exit.
            Drain();
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                break;
            }
            // An overdue child is killed and then waited for without WNOHANG, so that no zombie is
            // left behind.
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                finished_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        finished_ = true;
        // Picks up what the child wrote between the last round and its exit.
        Drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // True once the program has its handler for the signal in place.
    bool Catches(int signalNumber) {
        // Linux lists the caught signals in /proc as a hexadecimal mask in which signal n is bit n
        // - 1: SIGTERM is 15, so a handler for it sets 0x4000.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) == 0) {
                // substr(7) drops "SigCgt:"; stoull skips the tab after it.
                const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
                return (mask >> (signalNumber - 1)) & 1u;
            }
        }
        // No such line, or a process already gone, counts as not caught.
        return false;
    }

    std::string out;
    std::string err;

  private:
    void Drain() {
        for (auto [fd, text] : {std::pair{out_, &out}, std::pair{err_, &err}}) {
            pollfd p{fd, POLLIN, 0};
            // A timeout of 0 makes poll return at once, so this takes what is there and never
            // waits. Once the pipe is empty and its writer gone, POLLIN is no longer set and the
            // loop ends.
            while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                text->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    // Set once the child has been reaped. From then on its number may belong to another process,
    // so the destructor must not signal it.
    bool finished_ = false;
};

TEST(Program, AnswersHelpAndVersionAndRefusesUnknownOptions) {
    {
        // Started without any display: the version and the help have to be answered before a
        // window system is needed.
        Program program({"--version"}, false);
        EXPECT_EQ(program.Wait(), 0);
        EXPECT_EQ(program.out, "kolebnik 1.01\n");
    }
    {
        Program program({"--help"}, false);
        EXPECT_EQ(program.Wait(), 0);
        for (const char* part : {"tq", "-D, --device NAME", "-D tone:FREQ", "--version"}) {
            EXPECT_NE(program.out.find(part), std::string::npos) << part;
        }
    }
    {
        Program program({"--frobnicate"});
        // A usage error ends with 2, where a missing display or a failed write ends with 1, and
        // its message goes to stderr alone.
        EXPECT_EQ(program.Wait(), 2);
        EXPECT_NE(program.err.find("unknown option '--frobnicate'"), std::string::npos)
            << program.err;
        EXPECT_TRUE(program.out.empty());
    }
}

// Qt would abort on a platform it has no plugin for; Qt's options after the name, and a list
// of names tried in turn, are Qt's own forms.
TEST(Program, AMistypedPlatformIsAUsageErrorNamingThePlatforms) {
    {
        // Without the display setting QT_QPA_PLATFORM is unset too, so the name can only come from
        // the option.
        Program program({"-platform", "offscren", "tq"}, false);
        EXPECT_EQ(program.Wait(), 2);
        EXPECT_NE(program.err.find("no Qt platform 'offscren'"), std::string::npos) << program.err;
        // The mistyped name does not contain "offscreen", so finding it shows that the platforms
        // were listed.
        EXPECT_NE(program.err.find("offscreen"), std::string::npos) << program.err;
    }
    struct Case {
        std::string requested;
        bool available;
    };
    const std::vector<std::string> names{"offscreen", "wayland", "xcb"};
    // Case does not matter, what follows a ':' is ignored, and one known name in a ';' list is
    // enough. "wayland-egl" fails because a name must match whole, not just at its start.
    const Case cases[] = {
        {"offscreen", true},   {"OffScreen", true}, {"offscreen:fontengine=freetype", true},
        {"nosuch;xcb", true},  {"offscren", false}, {"", false},
        {"wayland-egl", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(PlatformAvailable(c.requested, names), c.available) << c.requested;
    }
    // The tests that open a window run on this platform, so it has to be among those installed.
    const std::vector<std::string> installed = PlatformNames("");
    EXPECT_NE(std::find(installed.begin(), installed.end(), "offscreen"), installed.end());
}

// Every option the manual page names is in the usage text.
TEST(Program, HelpNamesEveryOptionOfTheManualPage) {
    std::ifstream page(KOLEBNIK_MAN_PAGE);
    ASSERT_TRUE(page.good()) << KOLEBNIK_MAN_PAGE;
    // The font changes (\fB, \fP, ...) out of the way, so that an option stands after a blank.
    const std::string text = std::regex_replace(
        std::string((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>()),
        std::regex(R"(\\f[BIRP])"), " ");
    // An option is a dash or two (\- in the page's markup) after a blank or a bracket: not the
    // one in "16\-bit".
    const std::regex option(R"((^|[ \["(])\\-(\\-)?([a-zA-Z][a-z0-9]*(\\-[a-z0-9]+)*))");
    Program program({"--help"}, false);
    ASSERT_EQ(program.Wait(), 0);
    int named = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        // Group 2 is there for a long option and group 3 is its name, still in the page's markup:
        // \-\-list\-devices gives "--" and list\-devices, and the next line turns that into
        // --list-devices.
        std::string name = std::string((*it)[2].matched ? "--" : "-") + (*it)[3].str();
        name = std::regex_replace(name, std::regex(R"(\\-)"), "-");
        ++named;
        EXPECT_NE(program.out.find(name), std::string::npos) << name;
    }
    // If the pattern found nothing, the loop would check nothing and the test would pass; the
    // count prevents that.
    EXPECT_GT(named, 10) << "the page's options were found";
}

TEST(Program, WithoutADisplaySaysHowToGetOne) {
    Program program({"tq"}, false);
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_NE(program.err.find("no display"), std::string::npos) << program.err;
    EXPECT_NE(program.err.find("xvfb-run"), std::string::npos) << program.err;
}

TEST(Program, EndsCleanlyOnTerminationSignals) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        Program program({"tq", "-D", "tone:1000"});
        // A signal sent before the handler is in place would kill the child by default, and Wait
        // would give -1. So the mask is polled until the signal shows up in it.
        ASSERT_TRUE(kolebnik::testing::RepeatUntil(
            [&] { return program.Catches(signalNumber); },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
            std::chrono::seconds(60)))
            << signalNumber;
        ::kill(program.Pid(), signalNumber);
        // 0 means the program left by itself; death by the signal would have given -1.
        EXPECT_EQ(program.Wait(), 0) << "signal " << signalNumber << ": " << program.err;
    }
}

// Reads the size from a PNG's fixed start: 8 bytes of signature, 8 of length and type of the first
// chunk, then width and height, four bytes each.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const auto at = [&](int k) {
        // The numbers are big-endian: 00 00 04 47 is 4 * 256 + 71 = 1095.
        return std::uint32_t{header[k]} << 24 | std::uint32_t{header[k + 1]} << 16 |
               std::uint32_t{header[k + 2]} << 8 | header[k + 3];
    };
    // The header starts out zeroed, so a missing file gives {0, 0} and the comparison in the test
    // fails plainly.
    return {at(16), at(20)};
}

// Only "tq" as the very first argument gives the full window.
// Results that cannot be written (a full disk stands behind /dev/full) end the run with the
// system's reason and exit code 1, instead of measuring on unseen; so does any other text.
TEST(Program, ResultsThatCannotBeWrittenEndTheRun) {
    // The process number keeps test runs that go on at the same time out of each other's folders.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kolebnik-full-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string program = KOLEBNIK_PROGRAM;
    struct Case {
        const char* what;
        std::string arguments;
        std::string text;
    };
    const Case cases[] = {
        {"live", "--measure -D tone:1000 --count 3", "the results"},
        {"live, CSV header", "--measure -D tone:1000 --csv", "the results"},
        {"usage", "--help", "the usage text"},
        {"console usage", "--measure --help", "the usage text"},
        {"version", "--version", "the version"},
        {"device list", "--list-devices -D tone:440", "the device list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = (dir / "err.txt").string();
        // Run through the shell instead of Program, because stdout must be /dev/full and not a
        // pipe. Every write there fails with ENOSPC.
        const int status =
            std::system((program + " " + c.arguments + " >/dev/full 2>'" + err + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::ifstream in(err);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        // Compared whole, so a second message or any other output on stderr fails the test as
        // well.
        EXPECT_EQ(text, "kolebnik: cannot write " + c.text + ": No space left on device\n");
    }
    std::filesystem::remove_all(dir);
}

// The device last chosen in the window is where the next start records from, unless -D names
// another for the run (which is not remembered); the full window's log says which.
TEST(Program, TheRememberedInputIsUsedUnlessDGivesAnother) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kolebnik-input-" + std::to_string(::getpid()));
    const auto settings = dir / "config" / "kolebnik" / "settings.ini";
    std::filesystem::create_directories(settings.parent_path());
    const std::string remembered = "[input]\ndevice=tone:440\n";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the program starts.
    std::ofstream(settings) << remembered;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may make the pointer from getenv invalid. Afterwards old only
    // tells whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    struct Case {
        std::vector<std::string> args;
        const char* logged;
    };
    // With --screenshot the program ends by itself, so Wait can collect the whole log.
    const Case cases[] = {
        {{"tq", "--screenshot", (dir / "shots").string()}, "Input device: tone:440\n"},
        {{"tq", "-D", "tone:880", "--screenshot", (dir / "shots").string()},
         "Input device: tone:880\n"},
    };
    for (const auto& c : cases) {
        Program program(c.args);
        ASSERT_EQ(program.Wait(), 0) << program.err;
        EXPECT_NE(program.err.find(c.logged), std::string::npos) << program.err;
    }
    std::ifstream in(settings);
    // The file must be unchanged after both runs: neither starting from the remembered device nor
    // giving another with -D writes to it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), remembered);
    // The children inherited the variable from this process, so it is put back for the tests that
    // follow.
    if (old) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(dir);
}

TEST(Program, ScreenshotsShowTheWindowOfTheMode) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kolebnik-shots-" + std::to_string(::getpid()));
    struct Case {
        std::vector<std::string> args;
        const char* file;
        std::pair<std::uint32_t, std::uint32_t> size;
    };
    // The last case has "tq" too, but not as the first argument, and so gets the compact window.
    // In the second case it comes after Qt's options alone, which do not count.
    const Case cases[] = {
        {{"tq", "-D", "tone:1000", "--screenshot", dir.string()}, "kolebnik-full.png", {1095, 709}},
        // Qt's own options reach Qt: no display is set, only the platform option names one.
        {{"-platform", "offscreen", "-style", "fusion", "tq", "-D", "tone:1000", "--screenshot",
          dir.string()},
         "kolebnik-full.png",
         {1095, 709}},
        {{"-D", "tone:1000", "tq", "--screenshot", dir.string()},
         "kolebnik-compact.png",
         {321, 65}},
    };
    for (const auto& c : cases) {
        // Two cases write the same file names, so the shots of an earlier run must not be there to
        // pass for new ones. The program also has to make the folder itself.
        std::filesystem::remove_all(dir);
        Program program(c.args, c.args.front() != "-platform");
        ASSERT_EQ(program.Wait(), 0) << program.err;
        EXPECT_EQ(PngSize(dir / c.file), c.size) << c.file;
        // The about box is saved in every mode, always at the same size.
        EXPECT_EQ(PngSize(dir / "kolebnik-about.png"),
                  (std::pair<std::uint32_t, std::uint32_t>{296, 175}));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kolebnik::app
