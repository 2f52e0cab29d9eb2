// Wave input and output through the sound front and the ALSA driver, against
// ALSA's default device on the private PulseAudio server of
// scripts/real-device-tests.sh: its null sink's monitor is the default
// source, so a tone played into the sink is what "default" records.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SoundContext.h"
#include "platform/alsa/AlsaDriver.h"
#include "platform/alsa/AlsaPlayOut.h"
#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"
#include "tests/real/RealDeviceSupport.h"

namespace kolebnik {
namespace {

using namespace mm;
using namespace realdevice;

constexpr std::size_t kBlockFrames = 10000;

WAVEFORMATEX Format(WORD channels, WORD bits, DWORD rate) {
    const auto align = static_cast<WORD>(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Left-channel samples on the 16-bit scale (8-bit ones as (b - 128) * 256).
std::vector<std::int16_t> LeftChannel(const std::vector<char>& bytes, const WAVEFORMATEX& format) {
    if (format.wBitsPerSample == 16) {
        return Channel(bytes, 0, format.nChannels);
    }
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i < bytes.size(); i += format.nChannels) {
        left.push_back(
            static_cast<std::int16_t>((static_cast<std::uint8_t>(bytes[i]) - 128) * 256));
    }
    return left;
}

int Peak(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (const int sample : samples) {
        peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

// A sine at half scale on both channels of 16-bit stereo at 48 kHz, going on
// from `frame`, which it moves on.
void FillWithTone(std::vector<char>& buffer, double hz, std::size_t& frame) {
    for (std::size_t i = 0; i + 4 <= buffer.size(); i += 4, ++frame) {
        const auto value =
            static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * hz * frame / 48000));
        std::memcpy(&buffer[i], &value, 2);
        std::memcpy(&buffer[i + 2], &value, 2);
    }
}

// Headers a device hands back, in the order its callback saw them.
class Returned {
  public:
    void Push(WAVEHDR* header) {
        {
            const std::lock_guard lock(mutex_);
            headers_.push_back(header);
        }
        changed_.notify_all();
    }
    WAVEHDR* Pop() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kPatience, [this] { return !headers_.empty(); })) {
            return nullptr;
        }
        WAVEHDR* header = headers_.front();
        headers_.pop_front();
        return header;
    }
    std::size_t Count() {
        const std::lock_guard lock(mutex_);
        return headers_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<WAVEHDR*> headers_;
};

void InProc(HWAVEIN, UINT msg, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR) {
    if (msg == MM_WIM_DATA) {
        reinterpret_cast<Returned*>(instance)->Push(reinterpret_cast<WAVEHDR*>(header));
    }
}

void OutProc(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR) {
    if (msg == MM_WOM_DONE) {
        reinterpret_cast<Returned*>(instance)->Push(reinterpret_cast<WAVEHDR*>(header));
    }
}

// Four headers of one block each, as the audio component keeps them.
struct Ring {
    explicit Ring(std::size_t bytes) {
        for (std::size_t i = 0; i < headers.size(); ++i) {
            buffers[i].resize(bytes);
            headers[i].lpData = buffers[i].data();
            headers[i].dwBufferLength = static_cast<DWORD>(bytes);
        }
    }
    std::array<std::vector<char>, 4> buffers;
    std::array<WAVEHDR, 4> headers{};
};

// An input device recording into a ring, each block handed back as the
// recorder does it.
class Input {
  public:
    Input(UINT device, const WAVEFORMATEX& format)
        : format_(format), ring_(kBlockFrames * format.nBlockAlign) {
        result_ = waveInOpen(&handle_, device, &format_, reinterpret_cast<DWORD_PTR>(&InProc),
                             reinterpret_cast<DWORD_PTR>(&returned_), CALLBACK_FUNCTION);
        for (auto& header : ring_.headers) {
            if (result_ == MMSYSERR_NOERROR) {
                result_ = waveInPrepareHeader(handle_, &header, sizeof header);
            }
            if (result_ == MMSYSERR_NOERROR) {
                result_ = waveInAddBuffer(handle_, &header, sizeof header);
            }
        }
    }
    ~Input() {
        if (handle_ != nullptr) {
            EXPECT_EQ(waveInReset(handle_), MMSYSERR_NOERROR);
            for (auto& header : ring_.headers) {
                EXPECT_EQ(waveInUnprepareHeader(handle_, &header, sizeof header), MMSYSERR_NOERROR);
            }
            EXPECT_EQ(waveInClose(handle_), MMSYSERR_NOERROR);
        }
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    MMRESULT Result() const { return result_; }
    HWAVEIN Handle() const { return handle_; }
    const WAVEHDR& Header(std::size_t i) const { return ring_.headers[i]; }
    Returned& Back() { return returned_; }

    struct Block {
        const WAVEHDR* header = nullptr;  // null when none came
        DWORD bytes = 0;
    };
    // The next block handed back, its bytes kept and its header queued again.
    Block Next() {
        WAVEHDR* header = returned_.Pop();
        if (header == nullptr) {
            return {};
        }
        const Block block{header, header->dwBytesRecorded};
        recorded_.insert(recorded_.end(), header->lpData, header->lpData + block.bytes);
        requeue_ = waveInAddBuffer(handle_, header, sizeof *header);
        return block;
    }
    MMRESULT RequeueResult() const { return requeue_; }
    const std::vector<char>& Recorded() const { return recorded_; }

  private:
    WAVEFORMATEX format_;
    Ring ring_;
    Returned returned_;
    HWAVEIN handle_ = nullptr;
    MMRESULT result_ = MMSYSERR_NOERROR;
    MMRESULT requeue_ = MMSYSERR_NOERROR;
    std::vector<char> recorded_;
};

std::string InputErrorText(MMRESULT code) {
    char text[MAXERRORLENGTH] = {};
    waveInGetErrorTextA(code, text, sizeof text);
    return text;
}

class AlsaWave : public ::testing::Test {
  protected:
    void SetUp() override { InstallDriver(driver_); }

    platform::TSoundContext sound_;
    std::shared_ptr<alsa::AlsaDriver> driver_ = std::make_shared<alsa::AlsaDriver>();
};

TEST_F(AlsaWave, TheServersDevicesAreCountedAndDescribed) {
    ASSERT_GE(waveInGetNumDevs(), 1u);
    ASSERT_GE(waveOutGetNumDevs(), 1u);

    WAVEINCAPSA in{};
    ASSERT_EQ(waveInGetDevCapsA(0, &in, sizeof in), MMSYSERR_NOERROR);
    EXPECT_STREQ(in.szPname, "default");
    EXPECT_EQ(in.dwFormats & (WAVE_FORMAT_1M08 | WAVE_FORMAT_4S16),
              WAVE_FORMAT_1M08 | WAVE_FORMAT_4S16);
    EXPECT_EQ(in.wChannels, 2);

    WAVEOUTCAPSA out{};
    ASSERT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &out, sizeof out), MMSYSERR_NOERROR);
    EXPECT_STREQ(out.szPname, "default");
    EXPECT_EQ(out.dwFormats & (WAVE_FORMAT_2M16 | WAVE_FORMAT_4S16),
              WAVE_FORMAT_2M16 | WAVE_FORMAT_4S16);
    // the server's sink has a volume, so the plugin's mixer does
    EXPECT_EQ(out.dwSupport & (WAVECAPS_VOLUME | WAVECAPS_LRVOLUME),
              WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);
}

// The devices are listed once and the lists kept: the server's devices, missing while the
// server was down, are found once the lists are made afresh, when asked for them or after an
// open failed (the retry of a device that went away), and not before.
struct RelistCase {
    const char* name;
    bool openFailsWhileDown;
    bool askedAfterTheReturn;
};

class AlsaWaveRelist : public AlsaWave, public ::testing::WithParamInterface<RelistCase> {};

// Input, output and mixer devices, as counted now.
std::array<UINT, 3> DeviceCounts() {
    return {waveInGetNumDevs(), waveOutGetNumDevs(), mixerGetNumDevs()};
}

TEST_P(AlsaWaveRelist, FindsTheServersDevicesOnceTheListsAreMadeAfresh) {
    const RelistCase& c = GetParam();
    const std::array<UINT, 3> withServer = DeviceCounts();
    ServerOutage outage;
    ASSERT_TRUE(outage.Killed());
    EXPECT_EQ(DeviceCounts(), withServer) << "kept while nothing failed";
    RelistDevices();
    const std::array<UINT, 3> withoutServer = DeviceCounts();
    EXPECT_EQ(withoutServer,
              (std::array<UINT, 3>{withServer[0] - 1, withServer[1] - 1, withServer[2] - 1}));
    if (c.openFailsWhileDown) {
        const Input input(WAVE_MAPPER, Format(2, 16, 48000));
        EXPECT_NE(input.Result(), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(outage.Restart());
    if (c.askedAfterTheReturn) {
        EXPECT_EQ(DeviceCounts(), withoutServer) << "kept until asked";
        RelistDevices();
    }
    EXPECT_EQ(DeviceCounts(), withServer);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlsaWaveRelist,
                         ::testing::Values(RelistCase{"Asked", false, true},
                                           RelistCase{"AfterAFailedOpen", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RecordCase {
    WORD channels;
    WORD bits;
    DWORD rate;
};

class AlsaRecord : public AlsaWave, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(AlsaRecord, DeliversTheToneInFullBlocksInQueueOrder) {
    const auto tone = PlayTone(1000, 1000);
    const WAVEFORMATEX format = Format(GetParam().channels, GetParam().bits, GetParam().rate);
    Input input(0, format);
    ASSERT_EQ(input.Result(), MMSYSERR_NOERROR) << InputErrorText(input.Result());
    ASSERT_EQ(waveInStart(input.Handle()), MMSYSERR_NOERROR);

    const std::size_t blocks = (3 * format.nSamplesPerSec + kBlockFrames - 1) / kBlockFrames;
    for (std::size_t i = 0; i < blocks; ++i) {
        const auto block = input.Next();
        ASSERT_EQ(block.header, &input.Header(i % 4)) << "block " << i;
        EXPECT_EQ(block.bytes, kBlockFrames * format.nBlockAlign) << "block " << i;
        ASSERT_EQ(input.RequeueResult(), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveInGetDroppedBytes(input.Handle()), 0u);

    const auto left = LeftChannel(input.Recorded(), format);
    const ToneSpan span = MeasureTone(left, format.nSamplesPerSec);
    EXPECT_GT(span.seconds, 2.5);
    EXPECT_NEAR(span.frequency, 1000.0, 10.0);
    // the mixer's peak meter follows the capture
    EXPECT_NEAR(driver_->LastCapturePeak().left, Peak(left), Peak(left) / 10);
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaRecord,
                         ::testing::Values(RecordCase{2, 16, 48000}, RecordCase{1, 8, 22050},
                                           RecordCase{1, 16, 44100}));

// Opens output device 0, which hands the headers it has played back to `played`.
MMRESULT OpenOutput(HWAVEOUT& out, const WAVEFORMATEX& format, Returned& played) {
    return waveOutOpen(&out, 0, &format, reinterpret_cast<DWORD_PTR>(&OutProc),
                       reinterpret_cast<DWORD_PTR>(&played), CALLBACK_FUNCTION);
}

// Opens output device 0 and queues every header of the ring on it, prepared.
void OpenAndQueueRing(HWAVEOUT& out, const WAVEFORMATEX& format, Ring& ring, Returned& played) {
    ASSERT_EQ(OpenOutput(out, format, played), MMSYSERR_NOERROR);
    for (auto& header : ring.headers) {
        ASSERT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
    }
}

TEST_F(AlsaWave, PlayedToneReachesTheSinkAndPlaysOutAtClose) {
    const auto capture =
        std::filesystem::temp_directory_path() / ("kolebnik-monitor-" + std::to_string(getpid()));
    MonitorRecording monitor(capture);

    // one second of 750 Hz in four blocks of a quarter second
    const WAVEFORMATEX format = Format(2, 16, 48000);
    Ring ring(12000 * format.nBlockAlign);
    std::size_t frame = 0;
    for (auto& buffer : ring.buffers) {
        FillWithTone(buffer, 750.0, frame);
    }
    Returned played;
    HWAVEOUT out = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenAndQueueRing(out, format, ring, played));
    for (auto& header : ring.headers) {
        EXPECT_EQ(played.Pop(), &header);
    }
    for (auto& header : ring.headers) {
        EXPECT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    }
    // The last blocks are still in the device when they come back.
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

    const ToneSpan span = MeasureTone(monitor.LeftAfterTone(), 48000);
    std::filesystem::remove(capture);
    EXPECT_NEAR(span.frequency, 750.0, 7.5);
    EXPECT_GT(span.seconds, 0.98);
}

// An output device with the ring's headers prepared, which returns them
// played to `played`; closed with them unprepared.
class Output {
  public:
    Output(const WAVEFORMATEX& format, Ring& ring, Returned& played) : ring_(ring) {
        result_ = OpenOutput(handle_, format, played);
        for (auto& header : ring_.headers) {
            if (result_ == MMSYSERR_NOERROR) {
                result_ = waveOutPrepareHeader(handle_, &header, sizeof header);
            }
        }
    }
    ~Output() {
        if (handle_ != nullptr) {
            for (auto& header : ring_.headers) {
                EXPECT_EQ(waveOutUnprepareHeader(handle_, &header, sizeof header),
                          MMSYSERR_NOERROR);
            }
            EXPECT_EQ(waveOutClose(handle_), MMSYSERR_NOERROR);
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    MMRESULT Result() const { return result_; }
    HWAVEOUT Handle() const { return handle_; }

  private:
    Ring& ring_;
    HWAVEOUT handle_ = nullptr;
    MMRESULT result_ = MMSYSERR_NOERROR;
};

struct PaceCase {
    const char* name;
    // As the audio component's player does it in play-through: its ring runs
    // empty after every block, so it closes the device and opens it anew for
    // the next one.
    bool reopenForEachBlock;
};

class AlsaPace : public AlsaWave, public ::testing::WithParamInterface<PaceCase> {};

// As play-through feeds the output: one block of a recording at a time, each
// as the input delivers it, so that it comes when the one before has just
// played, up to a capture period (20 ms) early or late.
TEST_P(AlsaPace, BlocksArrivingAtThePaceTheyPlayPlayWithoutAGap) {
    const auto capture =
        std::filesystem::temp_directory_path() / ("kolebnik-monitor-" + std::to_string(getpid()));
    MonitorRecording monitor(capture);

    const WAVEFORMATEX format = Format(2, 16, 48000);
    Ring ring(kBlockFrames * format.nBlockAlign);
    Returned played;
    const bool reopen = GetParam().reopenForEachBlock;
    std::unique_ptr<Output> out;
    const auto blockTime = std::chrono::duration<double>(1.0 * kBlockFrames / 48000);
    constexpr int kJitterMs[] = {0, 20, -20, 10, 20, -10, -20, 0, 20, -20};
    std::size_t frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < std::size(kJitterMs); ++i) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(i * blockTime) +
            std::chrono::milliseconds(kJitterMs[i]));
        if (!out) {
            out = std::make_unique<Output>(format, ring, played);
            ASSERT_EQ(out->Result(), MMSYSERR_NOERROR) << "block " << i;
        }
        WAVEHDR& header = ring.headers[i % ring.headers.size()];
        if (!reopen && i >= ring.headers.size()) {
            // a block that is not back by now has gone nowhere
            ASSERT_EQ(played.Pop(), &header) << "block " << i - ring.headers.size();
        }
        FillWithTone(ring.buffers[i % ring.buffers.size()], 1000.0, frame);
        ASSERT_EQ(waveOutWrite(out->Handle(), &header, sizeof header), MMSYSERR_NOERROR);
        if (reopen) {
            ASSERT_EQ(played.Pop(), &header) << "block " << i;
            out.reset();
        }
    }
    for (std::size_t i = std::size(kJitterMs);
         out && i < std::size(kJitterMs) + ring.headers.size(); ++i) {
        ASSERT_EQ(played.Pop(), &ring.headers[i % ring.headers.size()]);
    }
    out.reset();

    const ToneSpan span = MeasureTone(monitor.LeftAfterTone(), 48000);
    std::filesystem::remove(capture);
    RecordProperty("longest_period_samples", static_cast<int>(span.longestPeriod));
    RecordProperty("frequency_mHz", static_cast<int>(span.frequency * 1000));
    // 48 samples a period: a gap of a millisecond shows as 96
    EXPECT_GE(span.shortestPeriod, 46u);
    EXPECT_LE(span.longestPeriod, 50u) << "a gap in the sound";
    EXPECT_NEAR(span.frequency, 1000.0, 5.0);
    EXPECT_GT(span.seconds, 0.95 * std::size(kJitterMs) * blockTime.count());
}

INSTANTIATE_TEST_SUITE_P(Feeds, AlsaPace,
                         ::testing::Values(PaceCase{"OneOpenDevice", false},
                                           PaceCase{"DeviceOpenedForEachBlock", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlsaWave, AnUnknownDeviceNameIsReportedWithTheName) {
    driver_->SetMapperDevice("nosuchdevice");
    const WAVEFORMATEX format = Format(2, 16, 48000);
    HWAVEIN in = nullptr;
    const MMRESULT inResult = waveInOpen(&in, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    HWAVEOUT out = nullptr;
    const MMRESULT outResult = waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    for (const MMRESULT result : {inResult, outResult}) {
        ASSERT_GE(result, MMSYSERR_DRIVERBASE);
        const std::string text = InputErrorText(result);
        EXPECT_NE(text.find("nosuchdevice: "), std::string::npos) << text;
        EXPECT_NE(text.find("Unknown PCM"), std::string::npos) << text;
    }
    // The words are the failing driver's own: another driver has only ALSA's.
    alsa::AlsaDriver other;
    const std::string otherText = other.ErrorText(inResult);
    EXPECT_EQ(otherText.find("nosuchdevice"), std::string::npos) << otherText;
    EXPECT_FALSE(otherText.empty());
}

TEST_F(AlsaWave, ResetWhileTheThreadWaitsReturnsEveryHeaderInOrder) {
    const WAVEFORMATEX format = Format(2, 16, 48000);
    Input input(0, format);
    ASSERT_EQ(input.Result(), MMSYSERR_NOERROR) << InputErrorText(input.Result());
    ASSERT_EQ(waveInStart(input.Handle()), MMSYSERR_NOERROR);
    ASSERT_EQ(input.Back().Pop(), &input.Header(0));

    ASSERT_EQ(waveInReset(input.Handle()), MMSYSERR_NOERROR);
    ASSERT_EQ(input.Back().Count(), 3u);
    for (std::size_t i = 1; i < 4; ++i) {
        const WAVEHDR* header = input.Back().Pop();
        EXPECT_EQ(header, &input.Header(i));
        EXPECT_EQ(header->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        EXPECT_LT(header->dwBytesRecorded, header->dwBufferLength);
    }
    // the first was being filled; the others are untouched
    EXPECT_EQ(input.Header(2).dwBytesRecorded, 0u);
    EXPECT_EQ(input.Header(3).dwBytesRecorded, 0u);
}

TEST_F(AlsaWave, RecordingEndsWhenTheServerDies) {
    auto input = std::make_unique<Input>(0, Format(2, 16, 48000));
    ASSERT_EQ(input->Result(), MMSYSERR_NOERROR) << InputErrorText(input->Result());
    ASSERT_EQ(waveInStart(input->Handle()), MMSYSERR_NOERROR);
    const DWORD full = kBlockFrames * 4;
    ASSERT_EQ(input->Next().bytes, full);

    const ServerOutage outage;
    ASSERT_TRUE(outage.Killed());
    // Blocks may still come full from what was captured; then one comes short
    // (or empty), or queueing the next one fails with the device's error.
    bool ended = false;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!ended) {
        ASSERT_TRUE(std::chrono::steady_clock::now() < giveUp)
            << "recording went on without a server";
        const auto block = input->Next();
        ASSERT_NE(block.header, nullptr) << "recording neither ended nor went on";
        const MMRESULT requeue = input->RequeueResult();
        ended = block.bytes < full || requeue != MMSYSERR_NOERROR;
        if (requeue != MMSYSERR_NOERROR) {
            EXPECT_NE(InputErrorText(requeue).find("default: "), std::string::npos)
                << InputErrorText(requeue);
        }
    }
    EXPECT_NE(waveInStart(input->Handle()), MMSYSERR_NOERROR);
    input.reset();  // reset and close succeed
}

// ALSA's "default" reaches the server: while the server is down it is no device at all, and
// neither is its mixer; the cards' own devices (none on a machine without sound cards) stay.
// The lists are kept until asked for afresh (see AlsaWaveRelist).
TEST_F(AlsaWave, WithTheServerDownDefaultCountsAsNoDevice) {
    const UINT inputs = waveInGetNumDevs();
    const UINT outputs = waveOutGetNumDevs();
    const UINT mixers = mm::mixerGetNumDevs();
    ASSERT_GE(inputs, 1u);
    ASSERT_GE(outputs, 1u);
    ASSERT_GE(mixers, 1u);
    ServerOutage outage;
    ASSERT_TRUE(outage.Killed());
    RelistDevices();
    EXPECT_EQ(waveInGetNumDevs(), inputs - 1);
    EXPECT_EQ(waveOutGetNumDevs(), outputs - 1);
    EXPECT_EQ(mm::mixerGetNumDevs(), mixers - 1);
    ASSERT_TRUE(outage.Restart());
    RelistDevices();
    EXPECT_EQ(waveInGetNumDevs(), inputs);
    EXPECT_EQ(waveOutGetNumDevs(), outputs);
    EXPECT_EQ(mm::mixerGetNumDevs(), mixers);
}

// PipeWire's ALSA plugin, its server gone, answers "try again" for good: that device is lost
// once it has taken nothing for 3 s.
TEST_F(AlsaWave, PlaybackHandsEverythingBackWhenTheServerDies) {
    const WAVEFORMATEX format = Format(2, 16, 48000);
    Ring ring(kBlockFrames * format.nBlockAlign);
    Returned played;
    HWAVEOUT out = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenAndQueueRing(out, format, ring, played));
    WAVEHDR* header = played.Pop();
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(waveOutWrite(out, header, sizeof *header), MMSYSERR_NOERROR);

    const ServerOutage outage;
    ASSERT_TRUE(outage.Killed());
    // Each header comes back, played or not, and writing fails in the end.
    std::size_t queued = 4;
    MMRESULT write = MMSYSERR_NOERROR;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (queued > 0) {
        ASSERT_TRUE(std::chrono::steady_clock::now() < giveUp)
            << "playback went on without a server";
        header = played.Pop();
        ASSERT_NE(header, nullptr) << "a header never came back";
        --queued;
        if (write == MMSYSERR_NOERROR) {
            write = waveOutWrite(out, header, sizeof *header);
            queued += write == MMSYSERR_NOERROR ? 1 : 0;
        }
    }
    EXPECT_GE(write, MMSYSERR_DRIVERBASE);
    EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    for (auto& h : ring.headers) {
        EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// Runs `open` with PULSE_SERVER naming `server`, where ALSA's "default" connects at each open,
// and names the route's server again for what comes after; returns what `open` returned.
template <typename Open>
auto OpenedOn(const PrivateServer& server, const Open& open) {
    const std::string usual = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    auto opened = open();
    setenv("PULSE_SERVER", usual.c_str(), 1);
    return opened;
}

// Waits, at most the patience, for the driver's calls and threads left to a frozen server to
// end once it answers again.
void AwaitDriverCallsLeftBehind() {
    CheckUntil([] { return !DriverCallsLeftBehind(); }, 10ms);
}

class AlsaWaveFrozen : public AlsaWave, public ::testing::WithParamInterface<bool> {};

// A stopped server answers neither a start nor a stop of capture: each comes back within the
// bound, the device let go, and its reset and close then succeed at once.
TEST_P(AlsaWaveFrozen, StartOrStopOfCaptureComesBackInTime) {
    if (!DefaultFollowsPulseServer()) {
        GTEST_SKIP() << kNoSecondServer;
    }
    using Clock = std::chrono::steady_clock;
    const bool stop = GetParam();
    PrivateServer server;
    ASSERT_TRUE(server.Answers());
    auto input = OpenedOn(server, [] { return std::make_unique<Input>(0, Format(2, 16, 48000)); });
    ASSERT_EQ(input->Result(), MMSYSERR_NOERROR) << InputErrorText(input->Result());
    if (stop) {
        ASSERT_EQ(waveInStart(input->Handle()), MMSYSERR_NOERROR);
        ASSERT_GT(input->Next().bytes, 0u);
    }
    server.Freeze();
    const auto asked = Clock::now();
    const MMRESULT result = stop ? waveInStop(input->Handle()) : waveInStart(input->Handle());
    const auto took = Clock::now() - asked;
    input.reset();
    const auto closed = Clock::now() - asked - took;
    server.Thaw();
    // The device goes once the call has returned, before the server and the process do.
    AwaitDriverCallsLeftBehind();
    EXPECT_FALSE(DriverCallsLeftBehind());

    EXPECT_EQ(result, WAVERR_ABANDONED) << InputErrorText(result);
    EXPECT_LT(took, 2s) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_LT(closed, 500ms) << std::chrono::duration<double>(closed).count() << " s";
}

INSTANTIATE_TEST_SUITE_P(Calls, AlsaWaveFrozen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Stop" : "Start"; });

// A device kept to play out on a stopped server never finishes: another open of it waits a
// bound for it, not for ever, and so does the end of the keeper.
TEST(AlsaPlayOutReal, NeitherATakeOverNorTheEndWaitForAPlayOutOfAFrozenServer) {
    if (!DefaultFollowsPulseServer()) {
        GTEST_SKIP() << kNoSecondServer;
    }
    using Clock = std::chrono::steady_clock;
    PrivateServer server;
    ASSERT_TRUE(server.Answers());
    const WAVEFORMATEX format = Format(2, 16, 48000);
    alsa::AlsaShared shared;
    std::unique_ptr<alsa::AlsaPcm> pcm;
    const MMRESULT opened = OpenedOn(server, [&] {
        return alsa::AlsaPcm::Open(shared, "default", SND_PCM_STREAM_PLAYBACK, format, {20, 500},
                                   pcm);
    });
    ASSERT_EQ(opened, MMSYSERR_NOERROR);
    const std::vector<std::int16_t> sound(pcm->BufferFrames() * 2, 1000);
    ASSERT_GT(snd_pcm_writei(pcm->Handle(), sound.data(), pcm->BufferFrames()), 0);
    auto playOut = std::make_unique<alsa::AlsaPlayOut>();
    playOut->Keep(std::move(pcm));
    server.Freeze();

    auto started = Clock::now();
    EXPECT_EQ(playOut->TakeOver("default", Format(1, 16, 44100)), nullptr);
    const auto tookOver = Clock::now() - started;
    started = Clock::now();
    playOut.reset();
    const auto ended = Clock::now() - started;
    server.Thaw();
    // The play-out let go still holds the device, which reports to `shared`: it ends before
    // `shared` goes with the test.
    AwaitDriverCallsLeftBehind();
    EXPECT_FALSE(DriverCallsLeftBehind());

    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    EXPECT_LT(tookOver, 2s) << seconds(tookOver);
    EXPECT_LT(ended, 3s) << seconds(ended);
}

}  // namespace
}  // namespace kolebnik
