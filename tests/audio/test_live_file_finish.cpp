// A live WAV file whose size fields can no longer be written when the recording stops: the
// recorder reports it instead of throwing, since it stops inside the component's destructor and
// inside window procedures. The process's file size limit makes the writes fail: the size
// fields lie at offsets 4 and 40, beyond a limit of one byte.

#include <signal.h>
#include <sys/resource.h>

#include "AudioTestSupport.h"

namespace kolebnik::audio {
namespace {

using testing::LE32;
using testing::SimAudioTest;
using testing::TempFile;

constexpr std::size_t kBlockBytes = 400;  // 100 frames of 16-bit stereo

// While it lives, a write to a regular file that would end beyond `bytes` fails (EFBIG) instead
// of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, savedHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t savedHandler_ = SIG_DFL;
};

class LiveFileFinishTest : public SimAudioTest {
  protected:
    LiveFileFinishTest() { UseFormat(TBPS::_16, TChannels::Stereo, 100); }

    // A live file with `blocks` recorded blocks in it.
    void RecordLive(int blocks) {
        audio->Recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
        ASSERT_TRUE(audio->Recorder().Start()) << audio->ErrorMsg;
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

TEST_F(LiveFileFinishTest, StopReportsTheFileItCouldNotFinishAndRecordsAgain) {
    RecordLive(2);
    bool stopped = true;
    {
        FileSizeLimit limit(1);
        stopped = audio->Recorder().Stop();
    }
    EXPECT_FALSE(stopped);
    EXPECT_EQ(audio->ErrorMsg, "Could not finish the WAV file: Stream write error");
    EXPECT_FALSE(audio->Recorder().FToFile);
    EXPECT_FALSE(audio->Recorder().DeviceOpen());
    EXPECT_FALSE(sim->InputOpen());
    ExpectSamplesWithoutSizes(2);

    ASSERT_TRUE(audio->Recorder().Start()) << audio->ErrorMsg;
    ASSERT_TRUE(sim->CaptureBlock());
    HandlePosts();
    EXPECT_TRUE(audio->Recorder().Stop());
    ExpectSamplesWithoutSizes(2);
}

TEST_F(LiveFileFinishTest, DestroyingTheComponentKeepsTheSamples) {
    RecordLive(3);
    {
        FileSizeLimit limit(1);
        audio.reset();
    }
    EXPECT_FALSE(sim->InputOpen());
    ExpectSamplesWithoutSizes(3);
}

}  // namespace
}  // namespace kolebnik::audio
