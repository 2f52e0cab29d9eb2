// The full window on the ALSA driver, against the private PulseAudio server of
// scripts/real-device-tests.sh: the mixer console against the null sink's volume, recording and
// saving WAV files from the sink's monitor, playing a file into the sink, and play-through.
// The window lives on the test thread, which runs its events and posted messages in its waits,
// as the application's message loop would; the GUI tests' main makes the QApplication.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SoundContext.h"
#include "platform/alsa/AlsaDriver.h"
#include "platform/messages.h"
#include "platform/mm/Driver.h"
#include "tests/gui/WindowDriving.h"
#include "tests/real/RealDeviceSupport.h"
#include "ui/Colours.h"
#include "ui/MainWindow.h"
#include "ui/MessageHooks.h"

namespace kolebnik::ui {
namespace {

using namespace realdevice;
using Clock = std::chrono::steady_clock;

// A sound server of the test's own in the place of the route's, for a test that stops it: ALSA's
// "default" connects where PULSE_SERVER says at each open. Leave thaws it and names the route's
// server again.
class OwnServer {
  public:
    OwnServer() : usual_(std::getenv("PULSE_SERVER")) {
        setenv("PULSE_SERVER", server_.Address().c_str(), 1);
    }
    ~OwnServer() { Leave(); }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    bool Answers() const { return server_.Answers(); }
    void Freeze() const { server_.Freeze(); }
    void Leave() const {
        server_.Thaw();
        setenv("PULSE_SERVER", usual_.c_str(), 1);
    }

  private:
    PrivateServer server_;
    std::string usual_;
};

// As a user moving a slider in another mixer would expect to see it here.
constexpr auto kNotifyLimit = 500ms;
constexpr unsigned kRate = 48000;

// Runs the window's events and posted messages until `done` or the limit.
bool RunUntil(const std::function<bool()>& done, Clock::duration limit = kPatience) {
    return kolebnik::testing::RepeatUntil(
        done,
        [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            platform::DispatchPostedMessages();
            std::this_thread::sleep_for(5ms);
        },
        limit);
}

void RunFor(Clock::duration time) {
    const auto end = Clock::now() + time;
    RunUntil([end] { return Clock::now() >= end; }, time + 1s);
}

std::uint32_t LE32(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The left channel of a WAV file as sox reads it (16-bit stereo at 48 kHz); empty when sox
// cannot read the file.
std::vector<std::int16_t> LeftAsSoxReadsIt(const std::string& wave) {
    const std::string raw = wave + ".raw";
    if (!Succeeds("sox -q '" + wave + "' -t raw -e signed -b 16 -c 2 -r 48000 '" + raw + "'")) {
        return {};
    }
    return Channel(ReadFile(raw), 0, 2);
}

class PanelRealTest : public ::testing::Test {
  protected:
    // The player's spool file goes to the current directory: a folder of the test's own.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QDir::setCurrent(folder_.path()));
        Shell("pactl set-sink-volume " + kSink + " 100%");
        Shell("pactl set-sink-mute " + kSink + " 0");
        InstallMessageHooks();
        mm::InstallDriver(std::make_shared<alsa::AlsaDriver>());
    }
    void TearDown() override {
        form_.reset();
        QDir::setCurrent(startFolder_);
    }

    // The window ("tq": the full one), recording from start-up, brought to the front.
    void Open(const QString& firstArgument = "tq") {
        form_ = std::make_unique<TMainWindow>(firstArgument);
        form_->show();
        form_->activateWindow();
        ASSERT_TRUE(RunUntil([this] { return form_->isActiveWindow(); }));
        RunFor(100ms);
        ASSERT_EQ(Text("Status"), "Recording");
    }

    template <typename Control>
    Control* Find(const char* name) {
        return testing::FindControl<Control>(form_.get(), name);
    }
    QString Text(const char* label) { return Find<QLabel>(label)->text(); }
    void Click(const char* button) { Find<QAbstractButton>(button)->click(); }
    int Bar(const char* name) { return Find<QScrollBar>(name)->value(); }
    QString Log() { return Find<QPlainTextEdit>("Memo1")->toPlainText(); }
    QLabel* Readout() { return Find<QLabel>("ST_Fr"); }
    bool ReadoutGrey() { return TextColour(Readout()) == SystemColour(Readout(), clGrayText); }
    // A live reading of the tone: the readout is not grey.
    bool ShowsLive(double Hz) {
        return !ReadoutGrey() && std::abs(Readout()->text().toDouble() - Hz) < 2;
    }

    void ClickWithFile(const char* button, const char* dialog, const std::string& path) {
        testing::AnswerFileDialog(form_.get(), dialog, QString::fromStdString(path));
        Click(button);
    }

    std::string PathIn(const char* name) const { return folder_.filePath(name).toStdString(); }

    // Stops the recording the window started with and records again, into a live file of that
    // name in the test's folder; returns the file's path.
    std::string RecordAgainToLiveFile(const char* name) {
        Click("StopRec");
        const std::string live = PathIn(name);
        ClickWithFile("RecFile", "SaveDialog1", live);
        return live;
    }

    platform::TSoundContext sound_;
    std::unique_ptr<TMainWindow> form_;

  private:
    const QString startFolder_ = QDir::currentPath();
    QTemporaryDir folder_;
};

// For a test that stops the server: the window opens its devices on a server of the test's own.
class PanelOnOwnServerTest : public PanelRealTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PanelRealTest::SetUp());
        if (!DefaultFollowsPulseServer()) {
            GTEST_SKIP() << kNoSecondServer;
        }
        server_.emplace();
        ASSERT_TRUE(server_->Answers());
    }
    // The server is left and stopped before the window closes.
    void TearDown() override {
        server_.reset();
        PanelRealTest::TearDown();
    }

    std::optional<OwnServer> server_;
};

TEST_F(PanelRealTest, VolumeBarsSetTheSinkAndFollowIt) {
    Open();
    EXPECT_EQ(Bar("LeftScroll"), 0);
    EXPECT_EQ(Bar("RightScroll"), 0);
    Find<QScrollBar>("LeftScroll")->setValue(25);  // Link is ticked
    const auto set = ServerVolume("sink", kSink);
    EXPECT_NEAR(set[0], 49152, 1);
    EXPECT_NEAR(set[1], 49152, 1);

    Shell("pactl set-sink-volume " + kSink + " 50%");
    const auto changed = Clock::now();
    EXPECT_TRUE(RunUntil([this] { return Bar("LeftScroll") == 50 && Bar("RightScroll") == 50; },
                         kNotifyLimit))
        << "the bars read " << Bar("LeftScroll") << " and " << Bar("RightScroll");
    RecordProperty("bars_follow_ms", static_cast<int>((Clock::now() - changed) / 1ms));
    RunFor(300ms);
    const auto after = ServerVolume("sink", kSink);
    EXPECT_NEAR(after[0], 32768, 1) << "showing the volume writes nothing";
    EXPECT_NEAR(after[1], 32768, 1);
}

// With Link clear a bar moves its own channel only; a balance set from outside is shown and
// left as it is, whether Link is ticked or not.
TEST_F(PanelRealTest, LinkClearMovesOneChannelAndAnOutsideBalanceStays) {
    Open();
    Find<QCheckBox>("cbLink")->click();
    ASSERT_FALSE(Find<QCheckBox>("cbLink")->isChecked());
    Find<QScrollBar>("LeftScroll")->setValue(25);
    RunFor(300ms);
    auto volume = ServerVolume("sink", kSink);
    EXPECT_NEAR(volume[0], 49152, 1);
    EXPECT_NEAR(volume[1], 65536, 1) << "the right channel keeps its own bar";
    EXPECT_EQ(Bar("RightScroll"), 0);

    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "Link ticked" : "Link clear");
        Find<QCheckBox>("cbLink")->setChecked(link);
        RunFor(200ms);
        Shell("pactl set-sink-volume " + kSink + " 50% 20%");
        EXPECT_TRUE(RunUntil([this] { return Bar("LeftScroll") == 50 && Bar("RightScroll") == 80; },
                             kNotifyLimit))
            << "the bars read " << Bar("LeftScroll") << " and " << Bar("RightScroll");
        RunFor(1s);
        volume = ServerVolume("sink", kSink);
        EXPECT_NEAR(volume[0], 32768, 1) << "reading the balance writes nothing back";
        EXPECT_NEAR(volume[1], 13107, 1);
        Shell("pactl set-sink-volume " + kSink + " 100%");
        RunFor(300ms);
    }
}

// A stopped server answers nothing: Stop Record gives the input device up after a second, says
// so, and the live file is finished with everything recorded.
TEST_F(PanelOnOwnServerTest, StopRecordWithTheServerFrozenFinishesTheLiveFile) {
    Open();
    const std::string live = RecordAgainToLiveFile("frozen.wav");
    ASSERT_EQ(Text("Status"), "Recording");
    RunFor(1s);
    server_->Freeze();
    const auto pressed = Clock::now();
    Click("StopRec");
    const auto took = Clock::now() - pressed;
    server_->Leave();

    EXPECT_LT(took, 2s) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(Text("Status"), "Idle");
    EXPECT_TRUE(Find<QPlainTextEdit>("Memo1")->toPlainText().contains("did not respond"));
    const auto bytes = ReadFile(live);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(LE32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(LE32(bytes, 40), bytes.size() - 44);
    EXPECT_NEAR(MeasureTone(LeftAsSoxReadsIt(live), kRate).frequency, 1000, 10);
}

// The window ended while it records to a live file and plays through, the server stopped: the
// file is finished at once, before the devices are waited for, and the end takes less than the
// program's own limit.
TEST_F(PanelOnOwnServerTest, EndingWhilePlayingWithTheServerFrozenFinishesTheLiveFileFirst) {
    Open();
    const std::string live = RecordAgainToLiveFile("ended.wav");
    Click("SpeedButton1");
    // On this server play-through's first open has been seen to come 2-8 s after the click,
    // which is no part of what this test is about.
    ASSERT_TRUE(RunUntil([this] { return form_->Audio()->Player().DeviceOpen(); }, 3 * kPatience));
    RunFor(500ms);
    server_->Freeze();
    std::vector<char> early;
    std::thread reader([&] {
        std::this_thread::sleep_for(300ms);
        early = ReadFile(live);
    });
    const auto asked = Clock::now();
    form_->EndSession();
    const auto took = Clock::now() - asked;
    reader.join();
    server_->Leave();

    EXPECT_LT(took, 1900ms) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(form_->Audio(), nullptr);
    ASSERT_GT(early.size(), 44u);
    EXPECT_EQ(LE32(early, 4), early.size() - 8) << "finished 300 ms into the end";
    EXPECT_EQ(LE32(early, 40), early.size() - 44);
    EXPECT_EQ(ReadFile(live), early);
}

// With the server stopped, a move of a volume bar, Query and a count of the devices each come
// back within a bound and say why they did nothing.
TEST_F(PanelOnOwnServerTest, WithTheServerFrozenTheMixerQueryAndTheCountAnswerInTime) {
    Open();
    Click("StopRec");  // Query waits for it
    RunFor(300ms);
    server_->Freeze();
    const auto timed = [](const std::function<void()>& action) {
        const auto started = Clock::now();
        action();
        return Clock::now() - started;
    };
    const auto log = [this] { return Find<QPlainTextEdit>("Memo1")->toPlainText(); };
    const auto moved = timed([this] { Find<QScrollBar>("LeftScroll")->setValue(40); });
    const QString afterMove = log();
    const auto queried = timed([this] { Click("Query"); });
    const QString afterQuery = log();
    mm::UINT count = 0;
    mm::MMRESULT counted = mm::MMSYSERR_NOERROR;
    const auto countTook =
        timed([&] { counted = mm::CountDevices(mm::DeviceKind::WaveIn, &count); });
    server_->Leave();

    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    EXPECT_LT(moved, 2s) << seconds(moved);
    EXPECT_TRUE(afterMove.endsWith(
        "Volume SetControlError in Mixer: The sound device did not respond within a second"))
        << afterMove.toStdString();
    EXPECT_LT(queried, 3s) << seconds(queried);
    EXPECT_GT(afterQuery.count("did not respond"), afterMove.count("did not respond"))
        << afterQuery.toStdString();
    EXPECT_LT(countTook, 2s) << seconds(countTook);
    EXPECT_EQ(counted, mm::MMSYSERR_NOTRESPONDING);
}

// The route's server killed and started again: each window says the input went away in its
// own way, and measures the tone again once the server is back.
TEST_F(PanelRealTest, BothWindowsShowTheServersLossAndMeasureAgainOnItsReturn) {
    for (const QString argument : {"tq", ""}) {
        SCOPED_TRACE(argument.toStdString());
        const bool full = argument == "tq";
        auto tone = PlayTone(1000, 500);
        Open(argument);
        const auto measuresTheTone = [this] { return ShowsLive(1000); };
        ASSERT_TRUE(RunUntil(measuresTheTone)) << Readout()->text().toStdString();

        ServerOutage outage;
        ASSERT_TRUE(outage.Killed());
        tone.reset();
        ASSERT_TRUE(RunUntil([this] { return Text("Status") == "Idle"; }, 5s));
        EXPECT_TRUE(ReadoutGrey());
        EXPECT_TRUE(Log().contains("Recording stopped: ")) << Log().toStdString();
        auto* notice = form_->findChild<QMessageBox*>("RecordingProblem");
        if (full) {
            EXPECT_EQ(notice, nullptr) << "the log says it";
        } else {
            EXPECT_EQ(Readout()->text(), "no input");
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->isVisible());
            EXPECT_TRUE(notice->text().startsWith("Recording stopped: "))
                << notice->text().toStdString();
        }

        ASSERT_TRUE(outage.Restart());
        tone = PlayTone(1000, 500);
        ASSERT_TRUE(RunUntil([this] { return Log().contains("Recording resumed"); }))
            << Log().toStdString();
        EXPECT_EQ(Text("Status"), "Recording");
        if (!full) {
            EXPECT_FALSE(notice->isVisible());
        }
        EXPECT_TRUE(RunUntil(measuresTheTone)) << Readout()->text().toStdString();
        EXPECT_EQ(Log().count("Recording stopped: "), 1) << "one line for the loss";
        form_.reset();
    }
}

// Record File, then the route's server killed and started again: the live file stays open, goes
// on with the sound after the return, and the log says how much is missing and where.
TEST_F(PanelRealTest, ALiveFileGoesOnWithTheSoundAfterTheServerComesBack) {
    auto tone = PlayTone(1000, 500);
    Open();
    const std::string live = RecordAgainToLiveFile("across.wav");
    RunFor(2s);
    ServerOutage outage;
    ASSERT_TRUE(outage.Killed());
    tone.reset();
    ASSERT_TRUE(RunUntil([this] { return Text("Status") == "Idle"; }, 5s));
    RunFor(1s);
    ASSERT_TRUE(outage.Restart());
    tone = PlayTone(750, 500);
    ASSERT_TRUE(RunUntil([this] { return Log().contains("Recording resumed"); }))
        << Log().toStdString();
    RunFor(3s);
    Click("StopRec");

    const std::string log = Log().toStdString();
    std::smatch gap;
    ASSERT_TRUE(std::regex_search(
        log, gap,
        std::regex(R"(Live file: (\d+\.\d) s missing at (\d+\.\d) s, the input was lost)")))
        << log;
    const double missing = std::stod(gap[1]);
    const double at = std::stod(gap[2]);
    EXPECT_GT(missing, 0.9) << "the server was away a second at least";
    EXPECT_LT(missing, 8.0);
    EXPECT_GT(at, 1.5);
    EXPECT_LT(at, 5.5);
    const auto bytes = ReadFile(live);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(LE32(bytes, 40), bytes.size() - 44) << "finished";
    const std::vector<std::int16_t> left = LeftAsSoxReadsIt(live);
    // The place is said to a tenth of a second.
    const auto gapAt = static_cast<std::ptrdiff_t>(at * kRate);
    const std::ptrdiff_t margin = kRate / 10;
    ASSERT_GT(left.size(), static_cast<std::size_t>(gapAt + margin));
    const ToneSpan before = MeasureTone({left.begin(), left.begin() + gapAt - margin}, kRate);
    const ToneSpan after = MeasureTone({left.begin() + gapAt + margin, left.end()}, kRate);
    EXPECT_NEAR(before.frequency, 1000, 10);
    EXPECT_NEAR(after.frequency, 750, 7.5);
    EXPECT_GT(after.seconds, 1.5) << "the sound after the return is in the file";
}

// The window's thread busy for 3 s while it records into a live file: no buffer comes back
// meanwhile, yet the driver keeps what it captures and hands it over afterwards. The file holds
// the tone without a gap, and the log tells of no loss.
TEST_F(PanelRealTest, ABusyWindowLosesNoSoundOfItsLiveFile) {
    const auto tone = PlayTone(1000, 500);
    Open();
    const std::string live = RecordAgainToLiveFile("busy.wav");
    RunFor(1s);
    std::this_thread::sleep_for(3s);
    RunFor(2s);
    Click("StopRec");
    EXPECT_FALSE(Log().contains("sound lost")) << Log().toStdString();
    const ToneSpan heard = MeasureTone(LeftAsSoxReadsIt(live), kRate);
    EXPECT_NEAR(heard.frequency, 1000, 10);
    EXPECT_GT(heard.seconds, 5.0);
    EXPECT_LE(heard.longestPeriod, 50u) << "a gap in the file";
}

struct LateServerCase {
    const char* name;
    const char* argument;
    bool startRecordPressed;  // after Stop Record ended the retries
};

// Each window started before its sound server, with the system's own ALSA configuration: it
// says that the input did not open, and once the server is up it measures the tone, by itself
// or when Start Record is pressed.
TEST_F(PanelRealTest, AWindowStartedBeforeItsServerMeasuresOnceTheServerIsUp) {
    const SystemAlsaConfiguration systemConfiguration;
    for (const LateServerCase& each :
         {LateServerCase{"full window", "tq", false}, LateServerCase{"compact window", "", false},
          LateServerCase{"Start Record", "tq", true}}) {
        SCOPED_TRACE(each.name);
        ServerOutage outage;
        ASSERT_TRUE(outage.Killed());
        form_ = std::make_unique<TMainWindow>(each.argument);
        form_->show();
        RunFor(2500ms);  // a retry finds no server either
        EXPECT_EQ(Text("Status"), "Idle");
        EXPECT_TRUE(ReadoutGrey());
        if (each.startRecordPressed) {
            Click("StopRec");
        }
        ASSERT_TRUE(outage.Restart());
        const auto tone = PlayTone(1000, 500);
        if (each.startRecordPressed) {
            RunFor(2500ms);
            EXPECT_EQ(Text("Status"), "Idle") << "no retry after Stop Record";
            Click("StartRec");
        }
        EXPECT_TRUE(RunUntil([this] { return ShowsLive(1000); }))
            << Readout()->text().toStdString();
        EXPECT_EQ(Text("Status"), "Recording");
        form_.reset();
    }
}

// Killed and started again while recording is stopped: the mixer says it went away, opens
// again by itself, follows outside changes and sets the sink.
TEST_F(PanelRealTest, TheMixerComesBackWithTheServerWhileRecordingIsStopped) {
    Open();
    Click("StopRec");
    ServerOutage outage;
    ASSERT_TRUE(outage.Killed());
    EXPECT_TRUE(RunUntil([this] { return Log().contains("The mixer's device went away"); }))
        << Log().toStdString();
    ASSERT_TRUE(outage.Restart());
    ASSERT_TRUE(RunUntil([this] { return Log().contains("Mixer reopened"); }))
        << Log().toStdString();
    EXPECT_EQ(Text("Status"), "Idle");

    Shell("pactl set-sink-volume " + kSink + " 50%");
    EXPECT_TRUE(RunUntil([this] { return Bar("LeftScroll") == 50 && Bar("RightScroll") == 50; }))
        << "the bars read " << Bar("LeftScroll") << " and " << Bar("RightScroll");
    Find<QScrollBar>("LeftScroll")->setValue(25);  // Link is ticked
    const auto set = ServerVolume("sink", kSink);
    EXPECT_NEAR(set[0], 49152, 1);
    EXPECT_NEAR(set[1], 49152, 1);
}

// The live file and the recorded streams get the same blocks: "Save To File" afterwards writes
// the same samples.
TEST_F(PanelRealTest, RecordFileAndSaveToFileHoldTheTonePlayedIntoTheSink) {
    const auto tone = PlayTone(1000, 500);
    Open();
    const std::string live = RecordAgainToLiveFile("live.wav");
    ASSERT_EQ(Text("Status"), "Recording");
    RunFor(2s);
    Click("StopRec");
    const std::string saved = PathIn("saved.wav");
    ClickWithFile("SaveToFile", "SaveDialog1", saved);

    const auto liveBytes = ReadFile(live);
    ASSERT_GT(liveBytes.size(), 44u);
    EXPECT_EQ(LE32(liveBytes, 4), liveBytes.size() - 8);
    EXPECT_EQ(LE32(liveBytes, 40), liveBytes.size() - 44);
    EXPECT_EQ((liveBytes.size() - 44) % 40000, 0u) << "whole blocks";
    const ToneSpan heard = MeasureTone(LeftAsSoxReadsIt(live), kRate);
    EXPECT_NEAR(heard.frequency, 1000, 10);
    EXPECT_GT(heard.seconds, 1.5);
    EXPECT_EQ(ReadFile(saved), liveBytes);
}

// The streams that play into the server, one a line, as pactl lists them.
std::string PlayingStreams() {
    return Shell("{ pactl list short sink-inputs 2>/dev/null; }");
}

// Each file plays at its own rate, also one past 65535 Hz, from its start to its end, and
// without a click: 8-bit sound reaches the server as 16-bit, so that the zero bytes with which
// a server fills a gap are silence.
TEST_F(PanelRealTest, PlayFilePlaysIntoTheSink) {
    const struct {
        const char* name;
        const char* format;  // as sox takes it
        const char* played;  // as pactl lists the stream
    } cases[] = {
        {"16-bit stereo at 48 kHz", "-r 48000 -c 2 -b 16 -e signed", "s16le 2ch 48000Hz"},
        {"16-bit stereo at 96 kHz", "-r 96000 -c 2 -b 16 -e signed", "s16le 2ch 96000Hz"},
        {"8-bit mono at 22.05 kHz", "-r 22050 -c 1 -b 8 -e unsigned", "s16le 1ch 22050Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = PathIn("tone.wav");
        Shell(std::string("sox -q -n ") + c.format + " '" + file + "' synth 1 sine 750 vol 0.5");
        Open();
        Click("StopRec");
        MonitorRecording monitor(PathIn("monitor.raw"));
        ClickWithFile("PlayFile", "OpenDialog1", file);
        EXPECT_EQ(Text("Status"), "Playing");
        EXPECT_NE(PlayingStreams().find(c.played), std::string::npos) << PlayingStreams();
        EXPECT_TRUE(RunUntil([this] { return Text("Status") == "Idle"; }));
        const std::vector<std::int16_t> left = monitor.LeftAfterTone();
        const ToneSpan heard = MeasureTone(left, kRate);
        EXPECT_NEAR(heard.frequency, 750, 7.5);
        EXPECT_NEAR(heard.seconds, 1.0, 0.05);
        EXPECT_LT(Peak(left), 0.6 * 32768) << "a click";
        form_.reset();
    }
}

// The sample format of the one recording stream on the server, as pactl shows it
// ("s16le 2ch 48000Hz", the last column of its short listing); empty when there is none or
// several.
std::string RecordingStreamFormat() {
    const std::string listing = Shell("{ pactl list short source-outputs 2>/dev/null; }");
    const auto end = listing.find('\n');
    if (end == std::string::npos || end + 1 != listing.size()) {
        return "";
    }
    const auto column = listing.rfind('\t', end) + 1;
    return listing.substr(column, end - column);
}

// "P R" after a stop opens the recorder in the file's format; once the file has played, the
// server sees the meter's own format again, and the status still says the meter records.
TEST_F(PanelRealTest, PlayAndRecordGivesTheRecorderItsFormatBackWhenTheFileEnds) {
    const std::string file = PathIn("small.wav");
    Shell("sox -q -n -r 11025 -c 1 -b 8 -e unsigned '" + file + "' synth 1 sine 440 vol 0.5");
    Open();
    Click("StopRec");
    ClickWithFile("Button1", "OpenDialog1", file);
    EXPECT_EQ(Text("Status"), "Recording");
    EXPECT_TRUE(RunUntil([] { return RecordingStreamFormat() == "u8 1ch 11025Hz"; }))
        << RecordingStreamFormat();
    EXPECT_TRUE(RunUntil([this] { return !form_->Audio()->Player().DeviceOpen(); }));
    EXPECT_TRUE(RunUntil([] { return RecordingStreamFormat() == "s16le 2ch 48000Hz"; }))
        << RecordingStreamFormat();
    EXPECT_EQ(Text("Status"), "Recording");
    const std::int32_t blocks = form_->BlockHandler().BlockCount();
    EXPECT_TRUE(
        RunUntil([this, blocks] { return form_->BlockHandler().BlockCount() > blocks + 2; }));
}

// The input is the monitor of a second sink with the tone in it, so that what is played into
// the sink does not come back as input. Play-through starts once the input delivers blocks.
TEST_F(PanelRealTest, PlayThroughPutsTheInputOnTheOutput) {
    const std::string module = Shell("pactl load-module module-null-sink sink_name=kolebnik_in");
    Shell("pactl set-default-source kolebnik_in.monitor");
    Child tone(
        "sox -q -n -r 48000 -c 2 -b 16 -e signed -t raw - synth 60 sine 1000 vol 0.5 | "
        "pacat -d kolebnik_in " +
        kRawStereo + kToneLatency);
    MonitorRecording monitor(PathIn("monitor.raw"));
    Open();
    ASSERT_TRUE(RunUntil([this] { return form_->LeftData && form_->LeftData->Size() > 0; }));
    Click("SpeedButton1");
    ASSERT_TRUE(form_->PlayThrough);
    RunFor(3s);
    EXPECT_EQ(Text("Status"), "Recording") << "every played block ends a play; recording goes on";
    Click("SpeedButton1");
    EXPECT_EQ(Text("Status"), "Idle");
    form_.reset();
    tone.End(SIGTERM);
    const ToneSpan heard = MeasureTone(monitor.LeftAfterTone(), kRate);
    Shell("pactl unload-module " + module);
    // Each block is played as it arrives, when the one before has just played: the output goes
    // on without a pause at the block boundaries, and the tone keeps its frequency. (48 samples
    // a period; a pause of a millisecond would show as 96.)
    RecordProperty("longest_period_samples", static_cast<int>(heard.longestPeriod));
    RecordProperty("frequency_mHz", static_cast<int>(heard.frequency * 1000));
    EXPECT_GT(heard.seconds, 2.0);
    EXPECT_GE(heard.shortestPeriod, 46u);
    EXPECT_LE(heard.longestPeriod, 50u) << "a pause between two blocks";
    EXPECT_NEAR(heard.frequency, 1000, 5);
}

}  // namespace
}  // namespace kolebnik::ui
