// The audio component on the ALSA driver, against ALSA's default device on
// the private PulseAudio server of scripts/real-device-tests.sh: recording
// and playing through the null sink and its monitor, the live WAV file, the
// mixer against pactl, the capability report, and a server that dies.
// The component lives on the test thread, which handles the posted messages
// in its waits, as the application's message loop would.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/Audio.h"
#include "platform/SoundContext.h"
#include "platform/alsa/AlsaDriver.h"
#include "platform/messages.h"
#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"
#include "tests/audio/AudioPeer.h"
#include "tests/real/RealDeviceSupport.h"

namespace kolebnik::audio {
namespace {

using namespace realdevice;
using Clock = std::chrono::steady_clock;

// The main window's block: 10000 frames of 16-bit stereo, 20000 bytes a channel.
constexpr std::uint16_t kChannelBytes = 20000;
constexpr std::size_t kBlockBytes = 2 * kChannelBytes;
constexpr unsigned kRate = 48000;

// The blocks OnRecord delivered, taken on the capture thread.
class Blocks {
  public:
    struct Block {
        const void* LP;
        const void* RP;
        std::uint16_t BufferSize;
    };

    void Add(const void* LP, const void* RP, std::uint16_t size) {
        const auto* left = static_cast<const std::int16_t*>(LP);
        const auto* right = static_cast<const std::int16_t*>(RP);
        const std::lock_guard lock(mutex_);
        blocks_.push_back({LP, RP, size});
        left_.insert(left_.end(), left, left + size / 2);
        if (right != nullptr) {
            right_.insert(right_.end(), right, right + size / 2);
        }
    }
    std::size_t Count() const {
        const std::lock_guard lock(mutex_);
        return blocks_.size();
    }
    bool AnyShort() const {
        const std::lock_guard lock(mutex_);
        return std::any_of(blocks_.begin(), blocks_.end(),
                           [](const Block& b) { return b.BufferSize < kChannelBytes; });
    }
    std::vector<Block> All() const {
        const std::lock_guard lock(mutex_);
        return blocks_;
    }
    std::vector<std::int16_t> Left() const {
        const std::lock_guard lock(mutex_);
        return left_;
    }
    std::vector<std::int16_t> Right() const {
        const std::lock_guard lock(mutex_);
        return right_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
    std::vector<std::int16_t> left_;
    std::vector<std::int16_t> right_;
};

std::uint32_t LE32(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    }
    return value;
}

// A WAV file of `seconds` of `hz` at half scale, in the main window's format.
void WriteToneFile(const std::string& path, double seconds, int hz) {
    Shell("sox -q -n -r 48000 -c 2 -b 16 -e signed " + path + " synth " + std::to_string(seconds) +
          " sine " + std::to_string(hz) + " vol 0.5");
}

// The number of buffers of the main window's size that a file's samples fill.
std::size_t BuffersOf(const std::string& path) {
    const std::size_t bytes = std::stoul(Shell("soxi -s " + path)) * 4;
    return (bytes + kBlockBytes - 1) / kBlockBytes;
}

// Ends the process when the scenario has not finished in time, so that a
// hang fails the test with its reason instead of stalling the run.
class Watchdog {
  public:
    Watchdog(std::chrono::seconds limit, const char* what)
        : thread_([this, limit, what] {
              std::unique_lock lock(mutex_);
              if (!disarmed_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "Hang: %s did not finish within %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(EXIT_FAILURE);
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        disarmed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

class AudioReal : public ::testing::Test {
  protected:
    void SetUp() override {
        // Other tests on this server may have left any volume behind.
        Shell("pactl set-sink-volume " + kSink + " 100%");
        Shell("pactl set-sink-mute " + kSink + " 0");
        Shell("pactl set-source-volume " + kMonitor + " 100%");
        Shell("pactl set-source-mute " + kMonitor + " 0");
        // The player spools to "PLAY.TMP" in the current directory.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  ("kolebnik-audio-real-" + std::to_string(getpid()) + "-" + test->name());
        std::filesystem::create_directories(folder_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);

        mm::InstallDriver(driver_);
        audio_ = std::make_unique<TAudio>();
        ApplyMainWindowStoredValues(*audio_);
        ASSERT_TRUE(audio_->Mixer().MixerOpen()) << "the server's mixer did not load";
    }
    void TearDown() override {
        // The UI thread's handlers may refer to a test's locals, gone by now.
        if (audio_) {
            audio_->OnPlayed = {};
            audio_->OnMixerChange = {};
        }
        audio_.reset();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    TRecorder& recorder() { return audio_->Recorder(); }
    TPlayer& player() { return audio_->Player(); }
    TMixerSettings& mixer() { return audio_->Mixer(); }
    std::string InFolder(const char* name) const { return (folder_ / name).string(); }

    // Handles posted messages until done() holds; false once patience ran out.
    bool WaitFor(const std::function<bool()>& done, Clock::duration patience = kPatience) {
        return kolebnik::testing::RepeatUntil(
            done,
            [] {
                platform::ProcessMessages();
                std::this_thread::sleep_for(2ms);
            },
            patience);
    }
    void HandleMessagesFor(Clock::duration span) {
        const auto until = Clock::now() + span;
        WaitFor([&] { return Clock::now() >= until; }, span + 1s);
    }
    // The handler shares the blocks: the capture thread may deliver until the
    // component is gone, after a test that failed half-way.
    std::shared_ptr<Blocks> CollectBlocks() {
        auto blocks = std::make_shared<Blocks>();
        audio_->OnRecord = [blocks](const TRecordedBlock& block) {
            blocks->Add(block.Left, block.Right, block.Size);
        };
        return blocks;
    }

    platform::TSoundContext sound_;
    std::shared_ptr<alsa::AlsaDriver> driver_ = std::make_shared<alsa::AlsaDriver>();
    std::unique_ptr<TAudio> audio_;
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

TEST_F(AudioReal, RecordsTheToneInSplitBlocksInRingOrderWithoutLoss) {
    const auto tone = PlayTone(1000, 1500);
    const auto blocks = CollectBlocks();
    ASSERT_TRUE(recorder().Start()) << audio_->ErrorMsg();
    constexpr std::size_t threeSeconds = (3 * kRate + 9999) / 10000;
    ASSERT_TRUE(WaitFor([&] { return blocks->Count() >= threeSeconds; }));
    const std::uint64_t dropped = mm::waveInGetDroppedBytes(TAudioPeer::Handle(recorder()));
    EXPECT_TRUE(recorder().Stop()) << audio_->ErrorMsg();
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(driver_->OverrunFrames(), 0u);

    const auto delivered = blocks->All();
    const auto& buffers = TAudioPeer::Buffers(recorder());
    const auto firstSlot =
        std::find_if(buffers.begin(), buffers.end(),
                     [&](const auto& buffer) { return buffer.get() == delivered[0].LP; }) -
        buffers.begin();
    ASSERT_LT(firstSlot, TAudioSettings::RingSize) << "the block is not in a ring buffer";
    for (std::size_t k = 0; k < delivered.size(); ++k) {
        const std::size_t slot = (firstSlot + k) % TAudioSettings::RingSize;
        EXPECT_EQ(delivered[k].LP, TAudioPeer::Buffers(recorder())[slot].get()) << "block " << k;
        EXPECT_EQ(delivered[k].RP, TAudioPeer::HalfBuffers(recorder())[slot].get())
            << "block " << k;
        EXPECT_EQ(delivered[k].BufferSize, kChannelBytes) << "block " << k;
    }

    // Every period of the tone is whole: a lost, repeated or misplaced piece
    // of a block would show as a period of another length.
    struct Expected {
        std::vector<std::int16_t> samples;
        double hz;
    };
    for (const auto& [samples, hz] :
         {Expected{blocks->Left(), 1000}, Expected{blocks->Right(), 1500}}) {
        SCOPED_TRACE(hz);
        const ToneSpan span = MeasureTone(samples, kRate);
        EXPECT_NEAR(span.frequency, hz, hz / 100);
        EXPECT_GT(span.seconds, 2.5);
        EXPECT_GE(span.shortestPeriod, static_cast<std::size_t>(kRate / hz) - 1);
        EXPECT_LE(span.longestPeriod, static_cast<std::size_t>(kRate / hz) + 1);
    }
}

TEST_F(AudioReal, LiveWaveFileHoldsTheRawRecordingAndIsFinishedByStop) {
    const auto tone = PlayTone(1000, 1500);
    // A handler makes the recorder split its blocks, as the main window's does.
    audio_->OnRecord = [](const TRecordedBlock&) {};
    const std::string file = InFolder("live.wav");
    recorder().WriteWaveFile(file, nullptr, nullptr);
    ASSERT_TRUE(recorder().Start()) << audio_->ErrorMsg();
    HandleMessagesFor(2s);
    EXPECT_TRUE(recorder().Stop()) << audio_->ErrorMsg();

    EXPECT_EQ(Shell("soxi -r " + file), "48000\n");
    EXPECT_EQ(Shell("soxi -b " + file), "16\n");
    EXPECT_EQ(Shell("soxi -c " + file), "2\n");
    EXPECT_NEAR(std::stod(Shell("soxi -D " + file)), 2.0, 0.35);
    const std::vector<char> bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(LE32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(LE32(bytes, 40), bytes.size() - 44);
    // Whole blocks only: those the stop hands back are not appended.
    EXPECT_EQ((bytes.size() - 44) % kBlockBytes, 0u);
    // The blocks as recorded, interleaved, not as split for the handler.
    const std::vector<char> data(bytes.begin() + 44, bytes.end());
    EXPECT_NEAR(MeasureTone(Channel(data, 0, 2), kRate).frequency, 1000, 10);
    EXPECT_NEAR(MeasureTone(Channel(data, 1, 2), kRate).frequency, 1500, 15);
}

// A tmpfs of 256 KiB, mounted over a folder while the object lives; Mounted() is false where
// the system does not let this process mount one.
class SmallDisk {
  public:
    explicit SmallDisk(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        mounted_ =
            Succeeds("mount -t tmpfs -o size=256k kolebnik-small '" + folder_.string() + "'");
    }
    ~SmallDisk() {
        if (mounted_) {
            Shell("umount -l '" + folder_.string() + "'");
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// The live file fills the small disk after about six blocks: the file is finished for the
// frames it took, the failure names the file and the system's reason, and recording goes on.
TEST_F(AudioReal, ALiveFileOnAFullDiskEndsWithTheReasonWhileRecordingGoesOn) {
    const SmallDisk disk(InFolder("small"));
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no tmpfs could be mounted";
    }
    const auto tone = PlayTone(1000, 1500);
    const auto blocks = CollectBlocks();
    std::vector<std::string> reports;
    audio_->OnLiveFileError = [&](const std::string& message) { reports.push_back(message); };
    const std::string file = InFolder("small/live.wav");
    recorder().WriteWaveFile(file, nullptr, nullptr);
    ASSERT_TRUE(recorder().Start()) << audio_->ErrorMsg();
    ASSERT_TRUE(WaitFor([&] { return !reports.empty(); }));
    const std::size_t atFailure = blocks->Count();
    EXPECT_TRUE(WaitFor([&] { return blocks->Count() >= atFailure + 3; }))
        << "recording stopped with the file";
    EXPECT_TRUE(recorder().Stop()) << audio_->ErrorMsg();
    audio_->OnLiveFileError = {};

    EXPECT_EQ(reports, std::vector<std::string>{"Recording to file stopped: Stream write error in "
                                                "file \"" +
                                                file + "\". No space left on device"});
    const std::vector<char> bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 5 * kBlockBytes);
    EXPECT_EQ(LE32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(LE32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ((bytes.size() - 44) % 4, 0u) << "whole frames";
    EXPECT_NEAR(std::stod(Shell("soxi -D '" + file + "'")), (bytes.size() - 44) / 192000.0, 0.001);
}

// The recording program is killed hard in the middle of a live file: a reader finds a valid WAV
// file of the sound up to the last update of the header, at most a second and a block old. The
// program is this test run again (a death test), which gets the file's name from its parent.
TEST(AudioRealKilled, ALiveFileKilledHardIsAValidWaveFile) {
    const std::string variable = "KOLEBNIK_KILLED_LIVE_FILE";
    const auto own =
        std::filesystem::temp_directory_path() / ("kolebnik-killed-" + std::to_string(getpid()));
    setenv(variable.c_str(), (own.string() + ".wav").c_str(), 0);
    const std::string file = std::getenv(variable.c_str());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const platform::TSoundContext sound;
            mm::InstallDriver(std::make_shared<alsa::AlsaDriver>());
            TAudio audio;
            ApplyMainWindowStoredValues(audio);
            // The idle sink's silence opens the trigger too.
            audio.Recorder().SetTrigLevel(0);
            audio.OnRecord = [](const TRecordedBlock&) {};
            audio.Recorder().WriteWaveFile(file, nullptr, nullptr);
            if (!audio.Recorder().Start()) {
                std::exit(1);
            }
            const auto until = Clock::now() + 2500ms;
            while (Clock::now() < until) {
                platform::ProcessMessages();
                std::this_thread::sleep_for(2ms);
            }
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    const std::vector<char> bytes = ReadFile(file);
    std::filesystem::remove(file);
    ASSERT_GT(bytes.size(), 44u);
    const std::uint32_t described = LE32(bytes, 40);
    EXPECT_EQ(LE32(bytes, 4), described + 36);
    EXPECT_GE(described, 192000u) << "a second of sound";
    EXPECT_LE(described + 44, bytes.size());
    EXPECT_LE(bytes.size() - 44 - described, 192000u + kBlockBytes);
    EXPECT_EQ(described % 4, 0u) << "whole frames";
}

class AudioRealPlayer : public AudioReal {
  protected:
    void SetUp() override {
        AudioReal::SetUp();
        audio_->OnBufferPlayed = [this] { ++buffersPlayed_; };
        audio_->OnPlayed = [this] { ++played_; };
    }

    std::atomic<std::size_t> buffersPlayed_{0};
    int played_ = 0;
};

TEST_F(AudioRealPlayer, PlayedFileComesBackOnTheMonitor) {
    const std::string file = InFolder("tone.wav");
    WriteToneFile(file, 1.5, 440);
    const std::size_t buffers = BuffersOf(file);
    MonitorRecording monitor(folder_ / "monitor.raw");

    ASSERT_TRUE(player().PlayFile(file, 0)) << audio_->ErrorMsg();
    ASSERT_TRUE(WaitFor([&] { return played_ > 0; }));
    EXPECT_EQ(buffersPlayed_, buffers - 1);
    HandleMessagesFor(200ms);
    EXPECT_EQ(played_, 1);

    const ToneSpan span = MeasureTone(monitor.LeftAfterTone(), kRate);
    EXPECT_NEAR(span.frequency, 440, 4.4);
    // first to last rising crossing of 660 periods
    EXPECT_GT(span.seconds, 1.45);
}

TEST_F(AudioRealPlayer, StopMidFileReturnsWithTheDeviceClosed) {
    const std::string file = InFolder("long.wav");
    WriteToneFile(file, 5, 440);
    ASSERT_TRUE(player().PlayFile(file, 0)) << audio_->ErrorMsg();
    ASSERT_TRUE(WaitFor([&] { return buffersPlayed_ >= 2; }));

    audio_->SetErrorMsg("an earlier failure");
    player().Stop();
    EXPECT_EQ(played_, 1);
    EXPECT_EQ(audio_->ErrorMsg(), "");
    EXPECT_FALSE(player().DeviceOpen());
    const std::size_t atStop = buffersPlayed_;
    HandleMessagesFor(300ms);
    EXPECT_EQ(buffersPlayed_, atStop);
    EXPECT_EQ(played_, 1);
}

TEST_F(AudioReal, MixerNamesAndReportShowBothDestinations) {
    EXPECT_EQ(mixer().DestinationNames(), (std::vector<std::string>{"Playback", "Recording"}));
    // The server's plugin has one element a direction: no sources.
    EXPECT_EQ(mixer().SourceNames(0), std::vector<std::string>{"Playback"});
    EXPECT_EQ(mixer().SourceNames(1), std::vector<std::string>{"Recording"});
    std::string name;
    std::string report;
    ASSERT_TRUE(mixer().MixerReport(name, report));
    EXPECT_EQ(name, DefaultMixerName());
    EXPECT_EQ(report, "Mixer devices present: " + std::to_string(mm::mixerGetNumDevs()) +
                          ". DeviceID 0 has:\r\nPlayback: \r\nRecording: ");
}

TEST_F(AudioReal, MixerReadsAndReportsChangesMadeWithPactl) {
    struct Change {
        std::uint16_t destination;
        std::uint16_t source;
        Clock::time_point at;
    };
    std::vector<Change> changes;
    audio_->OnMixerChange = [&](std::uint16_t destination, std::uint16_t source) {
        changes.push_back({destination, source, Clock::now()});
    };
    struct Case {
        std::string command;
        std::uint16_t destination;
        int percent;
        bool muted;
    };
    const Case cases[] = {
        {"pactl set-sink-volume " + kSink + " 40%", 0, 40, false},
        {"pactl set-sink-mute " + kSink + " 1", 0, 40, true},
        {"pactl set-source-volume " + kMonitor + " 30%", 1, 30, false},
        {"pactl set-source-mute " + kMonitor + " 1", 1, 30, true},
    };
    for (const Case& c : cases) {
        if (c.destination == 1 && !RecordingMixerIsTheMonitor()) {
            continue;
        }
        SCOPED_TRACE(c.command);
        changes.clear();
        const auto made = Clock::now();
        Child pactl(c.command);
        const auto ofTheLine = [&] {
            return std::find_if(changes.begin(), changes.end(), [&](const Change& change) {
                return change.destination == c.destination && change.source == 0;
            });
        };
        ASSERT_TRUE(WaitFor([&] { return ofTheLine() != changes.end(); }, 2s));
        const auto latency = ofTheLine()->at - made;
        // The user sees another mixer's change here within half a second.
        EXPECT_LT(latency, 500ms);
        std::printf("OnMixerChange %.0f ms after %s\n",
                    std::chrono::duration<double, std::milli>(latency).count(), c.command.c_str());
        ASSERT_TRUE(WaitFor([&] { return pactl.Finished(); }));

        std::uint16_t left = 0;
        std::uint16_t right = 0;
        bool muted = !c.muted;
        std::uint8_t flags = 0xFF;
        ASSERT_TRUE(mixer().GetLineVolume(c.destination, 0, left, right, muted, flags))
            << audio_->ErrorMsg();
        // pactl's percent of 65536, on the 0-65535 scale, to one step
        const double expected = c.percent * 65535.0 / 100;
        EXPECT_NEAR(left, expected, 1);
        EXPECT_NEAR(right, expected, 1);
        EXPECT_EQ(muted, c.muted);
        EXPECT_EQ(flags, 0);  // two channels, with a mute
    }
}

TEST_F(AudioReal, MixerWritesReachTheServer) {
    struct Case {
        std::uint16_t destination;
        std::string kind;
        std::string name;
        std::uint16_t left;
        std::uint16_t right;
        bool mute;
        std::array<long, 2> raw;  // 65536 = 100%
    };
    const Case cases[] = {
        {0, "sink", kSink, 65535, 0, true, {65536, 0}},
        {0, "sink", kSink, 26214, 26214, false, {26214, 26214}},
        {1, "source", kMonitor, 0, 65535, true, {0, 65536}},
        {1, "source", kMonitor, 32768, 16384, false, {32769, 16384}},
    };
    for (const Case& c : cases) {
        if (c.destination == 1 && !RecordingMixerIsTheMonitor()) {
            continue;
        }
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.left << "/" << c.right);
        ASSERT_TRUE(mixer().SetLineVolume(c.destination, 0, c.left, c.right, c.mute))
            << audio_->ErrorMsg();
        const auto raw = ServerVolume(c.kind, c.name);
        EXPECT_NEAR(raw[0], c.raw[0], 1);
        EXPECT_NEAR(raw[1], c.raw[1], 1);
        EXPECT_EQ(ServerMuted(c.kind, c.name), c.mute);
    }
}

TEST_F(AudioReal, PeakMeterFollowsTheToneWhileRecording) {
    // Read where the main window reads it: in OnRecord, on the capture thread.
    auto peak = std::make_shared<std::atomic<std::int32_t>>(-1);
    audio_->OnRecord = [peak, meter = &audio_->Mixer()](const TRecordedBlock&) {
        std::int32_t first = 0;
        std::int32_t second = 0;
        if (meter->GetLinePeak(1, 0, first, second)) {
            *peak = first;
        }
    };
    auto tone = PlayTone(1000, 1000);
    ASSERT_TRUE(recorder().Start()) << audio_->ErrorMsg();
    ASSERT_TRUE(WaitFor([&] { return *peak > 8000; })) << *peak;
    EXPECT_NEAR(*peak, 16384, 16384 / 20);  // the tone's half scale

    tone.reset();
    EXPECT_TRUE(WaitFor([&] { return *peak >= 0 && *peak < 100; })) << *peak;
    EXPECT_TRUE(recorder().Stop()) << audio_->ErrorMsg();
}

TEST_F(AudioReal, QueryDescribesTheDeviceWhileTheMeterRecords) {
    const auto volume = ServerVolume("sink", kSink);
    int played = 0;
    audio_->OnPlayed = [&] { ++played; };
    ASSERT_TRUE(recorder().Start()) << audio_->ErrorMsg();

    std::string name;
    std::string caps;
    ASSERT_TRUE(audio_->Query(name, caps)) << audio_->ErrorMsg();
    EXPECT_EQ(name, "default");
    EXPECT_EQ(caps.rfind("Full-duplex support, ", 0), 0u) << caps;
    // the server's volume takes every step the probe writes
    EXPECT_NE(caps.find("Playback Controls: Separate L/R Volume"), std::string::npos) << caps;
    EXPECT_EQ(caps.find("not controllable"), std::string::npos) << caps;
    EXPECT_FALSE(recorder().DeviceOpen());

    // The output device closes once the posted close is handled.
    EXPECT_TRUE(WaitFor([&] { return played == 1; }));
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_EQ(ServerVolume("sink", kSink), volume);
}

// The server is killed while the component records from it, and started again.
TEST_F(AudioReal, RecordingThatEndsWithTheServerIsReportedAndStartsAgainOnItsReturn) {
    const Watchdog watchdog(60s, "recording from a server that died");
    const auto blocks = CollectBlocks();
    std::vector<std::string> stops;
    audio_->OnRecordStopped = [&](const std::string& reason) { stops.push_back(reason); };
    // A sink that plays keeps its monitor delivering.
    auto tone = PlayTone(1000, 1000);
    ASSERT_TRUE(recorder().Start()) << audio_->ErrorMsg();
    ASSERT_TRUE(WaitFor([&] { return blocks->Count() >= 2; }));

    ServerOutage outage;
    ASSERT_TRUE(outage.Killed());
    tone.reset();
    // Blocks captured before the death may still come; then a short or empty one, or a
    // refused hand-back, and the recorder stops itself and says why.
    ASSERT_TRUE(WaitFor([&] { return !stops.empty(); })) << "the owner never heard of it";
    EXPECT_FALSE(recorder().DeviceOpen());
    EXPECT_EQ(stops.size(), 1u);
    EXPECT_FALSE(stops[0].empty());
    std::printf("After the server died: %zu blocks, the last of %u bytes a channel; \"%s\"\n",
                blocks->Count(), blocks->All().back().BufferSize, stops[0].c_str());
    EXPECT_FALSE(recorder().Start()) << "nothing to record from";

    ASSERT_TRUE(outage.Restart());
    tone = PlayTone(1000, 1000);
    const std::size_t before = blocks->Count();
    ASSERT_TRUE(recorder().Start()) << audio_->ErrorMsg();
    EXPECT_TRUE(WaitFor([&] { return blocks->Count() >= before + 2; }));
    EXPECT_TRUE(recorder().Stop()) << audio_->ErrorMsg();
    audio_.reset();
}

}  // namespace
}  // namespace kolebnik::audio
