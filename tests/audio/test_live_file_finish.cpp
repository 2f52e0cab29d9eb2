// Live WAV files that meet trouble: size fields that can no longer be written when the recording
// stops (reported instead of thrown, since the recorder stops inside the component's destructor
// and inside window procedures), a disk that does not keep the file, a write that fails while
// recording, a program killed before it could finish the file, devices that do not answer on
// the way out. The process's file size limit makes the writes fail.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio/WaveFormat.h"
#include "tests/audio/AudioPeer.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestSupport.h"
#include "tests/platform/FileSizeLimit.h"
#include "tests/platform/RefusedSyncs.h"

namespace kolebnik::audio {
namespace {

using kolebnik::testing::FileSizeLimit;
using testing::ExpectFinished;
using testing::LE32;
using testing::SimAudioTest;
using testing::TempFile;

constexpr std::size_t kBlockBytes = 400;  // 100 frames of 16-bit stereo

class LiveFileFinishTest : public SimAudioTest {
  protected:
    LiveFileFinishTest() { UseFormat(TBPS::_16, TChannels::Stereo, 100); }

    // A live file with `blocks` recorded blocks in it.
    void RecordLive(int blocks) {
        audio->Recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
        ASSERT_TRUE(audio->Recorder().Start()) << audio->ErrorMsg();
        for (int k = 0; k < blocks; ++k) {
            ASSERT_TRUE(sim->CaptureBlock());
            HandlePosts();
        }
    }

    // The samples are all there; only the size fields were not written.
    void ExpectSamplesWithoutSizes(std::size_t blocks) {
        const std::vector<std::uint8_t> bytes = file.Bytes();
        ASSERT_EQ(bytes.size(), 44 + blocks * kBlockBytes);
        EXPECT_EQ(LE32(bytes, 4), 0u);
        EXPECT_EQ(LE32(bytes, 40), 0u);
    }

    TempFile file{"live"};
};

// The size fields lie at offsets 4 and 40, beyond a limit of one byte.
TEST_F(LiveFileFinishTest, StopReportsTheFileItCouldNotFinishAndRecordsAgain) {
    RecordLive(2);
    bool stopped = true;
    {
        FileSizeLimit limit(1);
        stopped = audio->Recorder().Stop();
    }
    EXPECT_FALSE(stopped);
    EXPECT_EQ(audio->ErrorMsg(), "Could not finish the WAV file: Stream write error in file \"" +
                                     file.Path() + "\". File too large");
    EXPECT_FALSE(audio->Recorder().ToFile());
    EXPECT_FALSE(audio->Recorder().DeviceOpen());
    EXPECT_FALSE(sim->InputOpen());
    ExpectSamplesWithoutSizes(2);

    ASSERT_TRUE(audio->Recorder().Start()) << audio->ErrorMsg();
    ASSERT_TRUE(sim->CaptureBlock());
    HandlePosts();
    EXPECT_TRUE(audio->Recorder().Stop());
    ExpectSamplesWithoutSizes(2);
}

// The size fields lie at offsets 4 and 40, beyond a limit of one byte.
TEST_F(LiveFileFinishTest, DestroyingTheComponentKeepsTheSamples) {
    RecordLive(3);
    {
        FileSizeLimit limit(1);
        audio.reset();
    }
    EXPECT_FALSE(sim->InputOpen());
    ExpectSamplesWithoutSizes(3);
}

// The stop syncs the finished file, as a power loss after it would lose what the system still
// held; a disk that does not keep it is reported like size fields that could not be written.
TEST_F(LiveFileFinishTest, StopReportsAFileTheDiskDidNotKeep) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordLive(2);
    EXPECT_EXIT(
        {
            if (!kolebnik::testing::RefuseSyncs(EIO)) {
                std::_Exit(2);
            }
            const bool stopped = audio->Recorder().Stop();
            std::fputs(audio->ErrorMsg().c_str(), stderr);
            // The child's own file (the test ran again in it, under its own process number):
            // _Exit skips the destructor that would remove it.
            std::remove(file.Path().c_str());
            std::_Exit(!stopped && !sim->InputOpen() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^Could not finish the WAV file: Stream write error in file \".*\"\\. "
        "Input/output error$");
}

// A frozen sound server holds up each device the component stops on its way out, a second for
// the first: the live file is finished before any of them is waited for, so that an end of the
// program that cuts those waits short keeps it.
class FrozenEndTest : public testing::PlayerTest {};

TEST_F(FrozenEndTest, TheLiveFileIsFinishedBeforeAnyDeviceIsWaitedFor) {
    TempFile file("live");
    audio->Recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
    ASSERT_TRUE(audio->Recorder().Start()) << audio->ErrorMsg();
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(sim->CaptureBlock());
        HandlePosts();
    }
    Play(testing::Pattern(6 * BufferBytes));
    ASSERT_TRUE(sim->PlayOneBuffer());
    sim->HoldNext(sim::Op::WaveInReset);
    sim->HoldNext(sim::Op::WaveOutReset);

    std::vector<std::uint8_t> atTheFirstWait;
    std::thread watcher([&] {
        kolebnik::testing::RepeatUntil(
            [&] { return sim->HeldCalls() > 0; },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        atTheFirstWait = file.Bytes();
    });
    audio.reset();
    watcher.join();
    ExpectFinished(atTheFirstWait, 2 * BufferBytes);

    sim->ReleaseHeld();
    EXPECT_TRUE(testing::PumpUntil([&] { return !sim->InputOpen() && !sim->OutputOpen(); }));
}

// 100 frames of 16-bit stereo at 800 Hz: a second of sound is 8 blocks of 400 bytes.
class LiveFileWhileRecordingTest : public LiveFileFinishTest {
  protected:
    LiveFileWhileRecordingTest() {
        UseFormat(TBPS::_16, TChannels::Stereo, 100, 800);
        audio->OnRecord = [this](const TRecordedBlock&) { ++delivered_; };
        audio->OnLiveFileError = [this](const std::string& message) {
            reports_.push_back(message);
        };
    }

    void Blocks(int count) {
        for (int k = 0; k < count; ++k) {
            ASSERT_TRUE(sim->CaptureBlock());
            HandlePosts();
        }
    }

    std::string WriteError(const std::string& reason) const {
        return "Recording to file stopped: Stream write error in file \"" + file.Path() + "\". " +
               reason;
    }

    int delivered_ = 0;
    std::vector<std::string> reports_;
};

// Read while the recorder still holds the file, as a reader would find it after a SIGKILL.
TEST_F(LiveFileWhileRecordingTest, SizeFieldsFollowTheRecordingAboutOnceASecond) {
    struct Case {
        int blocks;  // recorded in all
        std::uint32_t described;
    };
    const Case cases[] = {{1, 0}, {7, 0}, {8, 3200}, {15, 3200}, {16, 6400}, {17, 6400}};
    RecordLive(0);
    int recorded = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        Blocks(c.blocks - recorded);
        recorded = c.blocks;
        const std::vector<std::uint8_t> bytes = file.Bytes();
        ASSERT_EQ(bytes.size(), 44 + recorded * kBlockBytes);
        EXPECT_EQ(LE32(bytes, 40), c.described);
        EXPECT_EQ(LE32(bytes, 4), c.described > 0 ? c.described + 36 : 0);
    }
    EXPECT_TRUE(audio->Recorder().Stop());
    ExpectFinished(file.Bytes(), 17 * kBlockBytes);
}

// The limit lets the third block in only in part: the frames written whole stay, the file is
// finished for them, and recording goes on without the file.
TEST_F(LiveFileWhileRecordingTest, AFailedWriteFinishesTheFileAndRecordingGoesOn) {
    RecordLive(2);
    {
        FileSizeLimit limit(44 + 2 * kBlockBytes + 150);
        Blocks(1);
    }
    ASSERT_EQ(reports_, std::vector<std::string>{WriteError("File too large")});
    EXPECT_FALSE(audio->Recorder().ToFile());
    EXPECT_EQ(TAudioPeer::LiveFile(audio->Recorder()), nullptr);
    ExpectFinished(file.Bytes(), 2 * kBlockBytes + 148);

    Blocks(3);
    EXPECT_EQ(delivered_, 6);
    EXPECT_TRUE(audio->Recorder().DeviceOpen());
    EXPECT_TRUE(sim->InputRunning());
    EXPECT_TRUE(audio->Recorder().Stop());
    ExpectFinished(file.Bytes(), 2 * kBlockBytes + 148);
    EXPECT_EQ(reports_.size(), 1u);
}

// Stop (or a new file) may come between the failure and its report: the file is finished once,
// the failure still told.
TEST_F(LiveFileWhileRecordingTest, AFailureIsToldAfterAStopThatFinishedTheFile) {
    RecordLive(1);
    {
        FileSizeLimit limit(44 + kBlockBytes);
        ASSERT_TRUE(sim->CaptureBlock());
    }
    EXPECT_TRUE(audio->Recorder().Stop());
    ExpectFinished(file.Bytes(), kBlockBytes);
    EXPECT_TRUE(reports_.empty());
    HandlePosts();
    EXPECT_EQ(reports_, std::vector<std::string>{WriteError("File too large")});
    ExpectFinished(file.Bytes(), kBlockBytes);
}

// A file grown (sparsely) to 2 blocks and 10 frames below the largest data size a RIFF header
// can describe: the third block does not fit.
TEST_F(LiveFileWhileRecordingTest, AFileThatWouldPassFourGibibytesEndsBeforeIt) {
    RecordLive(0);
    const std::int64_t lastFrameEnd = WaveMaxDataBytes / 4 * 4;
    TAudioPeer::LiveFile(audio->Recorder())
        ->SetPosition(WaveHeaderSize + lastFrameEnd - 2 * kBlockBytes - 40);
    Blocks(3);
    ASSERT_EQ(reports_,
              std::vector<std::string>{"Recording to file stopped: File \"" + file.Path() +
                                       "\" has reached the largest size of a WAV "
                                       "file, 4 GiB"});
    platform::TFileStream written(file.Path(), platform::TFileMode::fmOpenRead);
    EXPECT_EQ(written.Size(), WaveHeaderSize + lastFrameEnd - 40);
    std::vector<std::uint8_t> header(44);
    written.ReadBuffer(header.data(), 44);
    EXPECT_EQ(LE32(header, 4), written.Size() - 8);
    EXPECT_EQ(LE32(header, 40), written.Size() - 44);
    EXPECT_EQ(delivered_, 3);
}

}  // namespace
}  // namespace kolebnik::audio
