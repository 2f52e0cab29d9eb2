#pragma once
// Shared by the tests on the private sound server of
// scripts/real-device-tests.sh (null sink "kolebnik_sink", its monitor the
// default source; PulseAudio or PipeWire, reached by the route the script
// names): helper processes in their own process groups (tones, monitor
// recordings, pactl), the harness's server killed and started again, a second
// server a test may freeze, and tone measurement by rising zero crossings.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/RepeatUntil.h"

extern char** environ;

namespace kolebnik::realdevice {

using namespace std::chrono_literals;

// Long enough for any step that should take a moment; a hang fails here.
inline constexpr auto kPatience = 10s;
// Why a test of the ALSA mixer device itself across a server's death skips that route: there
// the plugin leaves the mixer's event read hanging once its server died, so the device's close
// never returns. The front bounds that close (the window's tests of the loss run on every route).
inline const char* const kMixerHangsOnPipeWireAlsa =
    "PipeWire's ALSA plugin leaves the mixer's event read hanging once its server died";

inline const std::string kSink = "kolebnik_sink";
inline const std::string kMonitor = "kolebnik_sink.monitor";
// What pacat and parec exchange with the server: the component's format.
inline const std::string kRawStereo =
    "--raw --rate=48000 --channels=2 --format=s16le --latency-msec=20";
// A tone's latency leaves room for PipeWire to lengthen its cycle when a
// recorder with long periods joins; a tone that ran dry then would show as a
// gap in what the meter recorded.
inline const std::string kToneLatency = " --latency-msec=100";

// How ALSA's "default" reaches the server (KOLEBNIK_SOUND_ROUTE).
enum class Route { PulseAudio, PipeWirePulse, PipeWireAlsa };

inline Route SoundRoute() {
    const char* route = std::getenv("KOLEBNIK_SOUND_ROUTE");
    const std::string name = route != nullptr ? route : "pulseaudio";
    if (name == "pipewire-alsa") {
        return Route::PipeWireAlsa;
    }
    return name == "pipewire-pulse" ? Route::PipeWirePulse : Route::PulseAudio;
}

// PipeWire's own ALSA plugin talks to PipeWire alone: "default" cannot be
// pointed at a second server through PULSE_SERVER.
inline bool DefaultFollowsPulseServer() {
    return SoundRoute() != Route::PipeWireAlsa;
}

// The name ALSA's "default" control device gives itself on this route.
inline std::string DefaultMixerName() {
    return SoundRoute() == Route::PipeWireAlsa ? "PipeWire" : "PulseAudio";
}

// PipeWire's ALSA control keeps a capture volume of its own for the default
// source, which is a sink here: the monitor's volume and mute are not it.
inline bool RecordingMixerIsTheMonitor() {
    return SoundRoute() != Route::PipeWireAlsa;
}

inline constexpr const char* kNoSecondServer =
    "ALSA's default does not follow PULSE_SERVER to a second server on this route";

// A shell command in its own process group, ended with its group.
class Child {
  public:
    explicit Child(const std::string& command) {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(argv),
                        environ) != 0) {
            pid_ = 0;
        }
        posix_spawnattr_destroy(&attributes);
    }
    ~Child() { End(SIGTERM); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void End(int signal) {
        if (pid_ > 0) {
            ::kill(-pid_, signal);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    pid_t Pid() const { return pid_; }
    // Sends `signal` to the command's group without waiting for it.
    void Signal(int signal) const {
        if (pid_ > 0) {
            ::kill(-pid_, signal);
        }
    }
    // True once the command has finished (it is then reaped).
    bool Finished() {
        if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = 0;
        }
        return pid_ == 0;
    }
    // Once Finished: the command's exit status; -1 when a signal ended it.
    int ExitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

  private:
    pid_t pid_ = 0;
    int status_ = -1;
};

// The command's output; a failing command fails the test.
inline std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
        output += chunk.data();
    }
    EXPECT_EQ(pclose(pipe), 0) << command << ": " << output;
    return output;
}

inline bool Succeeds(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Checks `done` every `interval` until it holds or `patience` has run out; whether it holds.
inline bool CheckUntil(const std::function<bool()>& done, std::chrono::milliseconds interval,
                       std::chrono::steady_clock::duration patience = kPatience) {
    return testing::RepeatUntil(
        done, [interval] { std::this_thread::sleep_for(interval); }, patience);
}

inline bool WaitUntilSucceeds(const std::string& command) {
    return CheckUntil([&] { return Succeeds(command); }, 50ms);
}

// The raw PulseAudio volume (65536 = 100%) of front-left and front-right of
// a sink or source, as pactl reports it; kind is "sink" or "source".
inline std::array<long, 2> ServerVolume(const std::string& kind, const std::string& name) {
    const std::string text = Shell("pactl get-" + kind + "-volume " + name);
    std::array<long, 2> raw{-1, -1};
    const std::regex channel(R"((front-left|front-right): (\d+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), channel);
         it != std::sregex_iterator(); ++it) {
        raw[(*it)[1] == "front-left" ? 0 : 1] = std::stol((*it)[2]);
    }
    return raw;
}

inline bool ServerMuted(const std::string& kind, const std::string& name) {
    return Shell("pactl get-" + kind + "-mute " + name).find("yes") != std::string::npos;
}

// A tone at half scale into the sink, `leftHz` on the left channel and
// `rightHz` on the right; it is mixed by the server when this returns.
inline std::unique_ptr<Child> PlayTone(int leftHz, int rightHz) {
    auto tone =
        std::make_unique<Child>("sox -q -n -r 48000 -c 2 -b 16 -e signed -t raw - synth 600 sine " +
                                std::to_string(leftHz) + " sine " + std::to_string(rightHz) +
                                " vol 0.5 | pacat -d " + kSink + " " + kRawStereo + kToneLatency);
    EXPECT_TRUE(WaitUntilSucceeds("pactl list short sink-inputs | grep -q ."));
    return tone;
}

// Samples of one channel of interleaved 16-bit PCM.
inline std::vector<std::int16_t> Channel(const std::vector<char>& bytes, int channel,
                                         int channels) {
    std::vector<std::int16_t> samples;
    const std::size_t frame = 2u * channels;
    for (std::size_t at = 2u * channel; at + 2 <= bytes.size(); at += frame) {
        std::int16_t sample;
        std::memcpy(&sample, bytes.data() + at, 2);
        samples.push_back(sample);
    }
    return samples;
}

struct ToneSpan {
    double frequency = 0;  // from the rising zero crossings, first to last
    double seconds = 0;    // between the first and the last of them
    // The shortest and longest distance between neighbouring crossings, in
    // samples: a gap or a repeat in the samples shows here.
    std::size_t shortestPeriod = 0;
    std::size_t longestPeriod = 0;
};

// One past the last sample of the tone: a sound that is stopped ends wherever
// its wave is, and the step from a negative sample into the silence after it
// is no crossing of the tone (a listener hears the sound end, not a short
// period). The tone's own samples reach a quarter of its peak every period.
inline int Peak(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (const std::int16_t sample : samples) {
        peak = std::max(peak, std::abs(int{sample}));
    }
    return peak;
}

inline std::size_t EndOfTone(const std::vector<std::int16_t>& samples) {
    const int peak = Peak(samples);
    const auto last = std::find_if(samples.rbegin(), samples.rend(),
                                   [peak](std::int16_t v) { return std::abs(int{v}) * 4 >= peak; });
    return static_cast<std::size_t>(samples.rend() - last);
}

inline ToneSpan MeasureTone(const std::vector<std::int16_t>& samples, unsigned rate) {
    ToneSpan span;
    std::optional<std::size_t> first;
    std::size_t last = 0;
    int crossings = 0;
    const std::size_t end = EndOfTone(samples);
    for (std::size_t i = 1; i < end; ++i) {
        if (samples[i - 1] >= 0 || samples[i] < 0) {
            continue;
        }
        if (first) {
            const std::size_t period = i - last;
            span.shortestPeriod = crossings == 1 ? period : std::min(span.shortestPeriod, period);
            span.longestPeriod = std::max(span.longestPeriod, period);
        }
        first = first.value_or(i);
        last = i;
        ++crossings;
    }
    if (crossings > 1) {
        span.seconds = static_cast<double>(last - *first) / rate;
        span.frequency = (crossings - 1) / span.seconds;
    }
    return span;
}

inline std::vector<char> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Records the sink's monitor (16-bit stereo 48 kHz) into a file while it
// lives. Something else keeps the sink running meanwhile, as on a desktop:
// an idle null sink would hold back the last moments of the monitor.
class MonitorRecording {
  public:
    explicit MonitorRecording(std::filesystem::path path)
        : path_(std::move(path)),
          keepAlive_("pacat -d " + kSink + " " + kRawStereo + " </dev/zero") {
        EXPECT_TRUE(WaitUntilSucceeds("pactl list short sink-inputs | grep -q ."));
        recorder_ = std::make_unique<Child>("parec -d " + kMonitor + " " + kRawStereo + " >" +
                                            path_.string());
        EXPECT_TRUE(WaitUntilSucceeds("pactl list short source-outputs | grep -q ."));
    }

    // The left channel, once a quarter second of silence has followed a
    // tone: a null sink renders in large steps, so the monitor lags behind
    // by a varying time.
    std::vector<std::int16_t> LeftAfterTone() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            std::vector<std::int16_t> left = Channel(ReadFile(path_), 0, 2);
            const auto lastLoud =
                std::find_if(left.rbegin(), left.rend(), [](int v) { return std::abs(v) > 2000; });
            const bool toneEnded = lastLoud != left.rend() && lastLoud - left.rbegin() > 12000;
            if (toneEnded || std::chrono::steady_clock::now() > deadline) {
                return left;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

  private:
    std::filesystem::path path_;
    Child keepAlive_;
    std::unique_ptr<Child> recorder_;
};

// A second server of the test's own with a 1000 Hz sine source as its default
// source and a null sink as its default sink, so that the one the other tests
// use survives its death.
class PrivateServer {
  public:
    PrivateServer()
        : folder_(std::filesystem::temp_directory_path() /
                  ("kolebnik-doomed-" + std::to_string(getpid()))),
          address_("unix:" + (folder_ / "native").string()) {
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket="
            << (folder_ / "native").string() << "\n"
            << "load-module module-sine-source source_name=sine frequency=1000\n"
            << "set-default-source sine\n"
            << "load-module module-null-sink sink_name=doomed norewinds=1\n"
            << "set-default-sink doomed\n";
        answers_ = Restart();
    }
    ~PrivateServer() {
        server_->End(SIGKILL);
        std::filesystem::remove_all(folder_);
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool Answers() const { return answers_; }
    // The PulseAudio plugin of ALSA's "default" connects where PULSE_SERVER
    // says, when the device is opened.
    const std::string& Address() const { return address_; }
    void Kill() { server_->End(SIGKILL); }
    // Starts the server (again, after Kill) on the same address; true once it answers.
    bool Restart() {
        if (server_) {
            server_->End(SIGKILL);
        }
        server_ = std::make_unique<Child>(
            "PULSE_RUNTIME_PATH=" + folder_.string() +
            " exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F " +
            (folder_ / "server.pa").string() + " >/dev/null 2>&1");
        return WaitUntilSucceeds("pactl -s " + address_ + " info");
    }
    // A server that hangs: it keeps its clients' connections and answers none.
    void Freeze() const { server_->Signal(SIGSTOP); }
    void Thaw() const { server_->Signal(SIGCONT); }

  private:
    std::filesystem::path folder_;
    std::string address_;
    std::unique_ptr<Child> server_;
    bool answers_ = false;
};

// While it lives, this process's HOME is an empty folder of its own: without the harness's
// ~/.asoundrc, which names the server's plugin as "default" whether or not a server answers,
// ALSA's "default" is what the system's own configuration makes of it (on the PulseAudio routes
// the server's plugin only if a server answers when ALSA reads its configuration; PipeWire's
// ALSA route names its plugin always).
class SystemAlsaConfiguration {
  public:
    SystemAlsaConfiguration()
        : folder_(std::filesystem::temp_directory_path() /
                  ("kolebnik-home-" + std::to_string(getpid()))),
          usual_(std::getenv("HOME")) {
        std::filesystem::create_directories(folder_);
        setenv("HOME", folder_.c_str(), 1);
    }
    ~SystemAlsaConfiguration() {
        setenv("HOME", usual_.c_str(), 1);
        std::filesystem::remove_all(folder_);
    }
    SystemAlsaConfiguration(const SystemAlsaConfiguration&) = delete;
    SystemAlsaConfiguration& operator=(const SystemAlsaConfiguration&) = delete;

  private:
    std::filesystem::path folder_;
    std::string usual_;
};

// The harness's own server, the one ALSA's "default" reaches by the route under test, killed
// at construction as a crash would (every process of it: PulseAudio, or PipeWire with its
// session manager and its pulse server) and started again by Restart, its null sink again the
// default. A test that ends without restarting it has it started again for the next.
class ServerOutage {
  public:
    ServerOutage() : killed_(Control("stop")) {}
    ~ServerOutage() {
        if (killed_ && !restarted_) {
            Control("start");
        }
    }
    ServerOutage(const ServerOutage&) = delete;
    ServerOutage& operator=(const ServerOutage&) = delete;

    bool Killed() const { return killed_; }
    // True once the server answers again.
    bool Restart() {
        restarted_ = Control("start");
        return restarted_;
    }

  private:
    static bool Control(const std::string& what) {
        const char* harness = std::getenv("KOLEBNIK_SOUND_HARNESS");
        return harness != nullptr &&
               Succeeds(std::string("'") + harness + "' --server " + what + " </dev/null");
    }

    bool killed_;
    bool restarted_ = false;
};

}  // namespace kolebnik::realdevice
