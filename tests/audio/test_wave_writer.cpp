// WAV files written by the recorder: whole from two streams, or live.

#include "tests/audio/AudioPeer.h"
#include "tests/audio/AudioTestSupport.h"

namespace kolebnik::audio {
namespace {

using testing::ExpectFinished;
using testing::LE16;
using testing::LE32;
using testing::SimAudioTest;
using testing::TempFile;

// The streams are handed on as writing left them, without rewinding; WriteWaveFile has to find
// their start itself.
platform::TMemoryStream StreamOf(const std::vector<std::uint8_t>& bytes) {
    platform::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return stream;
}

// Skips the 44-byte header: 36 bytes of format fields, the "data" tag and its size. The file must
// have at least 44 bytes, and whatever follows the data would be returned too.
std::vector<std::uint8_t> DataOf(const std::vector<std::uint8_t>& file) {
    return {file.begin() + 44, file.end()};
}

// The recorder starts in its construction format, mono 8-bit at 11025 Hz. Tests that need the main
// window's stereo 16-bit format apply it first.
class WaveWriterTest : public SimAudioTest {
  protected:
    TRecorder& recorder() { return audio->Recorder(); }

    // Writes both streams to a temporary file and returns its bytes, since the file belongs to
    // this call. A null right is passed on as a null stream, which is not the same as an empty
    // one. ToFile must be false afterwards: saving streams opens no live file.
    std::vector<std::uint8_t> Save(const std::vector<std::uint8_t>& left,
                                   const std::vector<std::uint8_t>* right) {
        TempFile file("saved");
        auto l = StreamOf(left);
        platform::TMemoryStream r;
        if (right != nullptr) {
            r = StreamOf(*right);
        }
        recorder().WriteWaveFile(file.Path(), &l, right != nullptr ? &r : nullptr);
        EXPECT_FALSE(recorder().ToFile());
        return file.Bytes();
    }
};

TEST_F(WaveWriterTest, HeaderWithTheMainWindowFormat) {
    ApplyMainWindowStoredValues(*audio);
    const std::vector<std::uint8_t> none;
    const auto file = Save(none, &none);
    ExpectFinished(file, 0);
    // The RIFF size counts everything after its own field: 44 header bytes less the first 8, with
    // no data. The byte rate further down is 48000 * 4 = 192000.
    EXPECT_EQ(LE32(file, 4), 36u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(LE32(file, 16), 16u);
    EXPECT_EQ(LE16(file, 20), 1);
    EXPECT_EQ(LE16(file, 22), 2);
    EXPECT_EQ(LE32(file, 24), 48000u);
    EXPECT_EQ(LE32(file, 28), 192000u);
    EXPECT_EQ(LE16(file, 32), 4);
    EXPECT_EQ(LE16(file, 34), 16);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
}

TEST_F(WaveWriterTest, HeaderWithTheConstructionFormat) {
    const auto file = Save({}, nullptr);
    EXPECT_EQ(LE16(file, 22), 1);
    EXPECT_EQ(LE32(file, 24), 11025u);
    // With one channel of 8 bits a frame is a single byte, so the byte rate equals the sample
    // rate.
    EXPECT_EQ(LE32(file, 28), 11025u);
    EXPECT_EQ(LE16(file, 32), 1);
    EXPECT_EQ(LE16(file, 34), 8);
}

// A frame is one 2-byte sample from the left and then one from the right; the bytes within a
// sample keep their order. Eight data bytes make the RIFF size 36 + 8 = 44.
TEST_F(WaveWriterTest, SixteenBitStreamsAreInterleavedLeftFirst) {
    ApplyMainWindowStoredValues(*audio);
    const std::vector<std::uint8_t> right{0xB0, 0xB1, 0xB2, 0xB3};
    const auto file = Save({0xA0, 0xA1, 0xA2, 0xA3}, &right);
    ExpectFinished(file, 8);
    EXPECT_EQ(LE32(file, 4), 44u);
    EXPECT_EQ(DataOf(file),
              (std::vector<std::uint8_t>{0xA0, 0xA1, 0xB0, 0xB1, 0xA2, 0xA3, 0xB2, 0xB3}));
}

TEST_F(WaveWriterTest, EightBitStreamsAreInterleavedByteByByte) {
    // Only the channel count changes, so the samples stay at the 8 bits of the construction
    // format.
    recorder().SetChannels(TChannels::Stereo);
    const std::vector<std::uint8_t> right{4, 5, 6};
    EXPECT_EQ(DataOf(Save({1, 2, 3}, &right)), (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
}

TEST_F(WaveWriterTest, InterleavingAcrossWorkBufferChunks) {
    struct Case {
        TBPS bits;
        std::size_t streamBytes;
    };
    // 250 or 500 frames fill one chunk; below, at and beyond, with a rest,
    // and a trailing odd byte that a 16-bit frame cannot use.
    const Case cases[] = {{TBPS::_16, 1000}, {TBPS::_16, 2468}, {TBPS::_16, 2469},
                          {TBPS::_8, 500},   {TBPS::_8, 1234},  {TBPS::_8, 1}};
    ApplyMainWindowStoredValues(*audio);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.streamBytes << " bytes");
        recorder().SetBitsPerSample(c.bits);
        std::vector<std::uint8_t> left(c.streamBytes);
        std::vector<std::uint8_t> right(c.streamBytes);
        for (std::size_t i = 0; i < c.streamBytes; ++i) {
            // At the same index the two bytes differ by 6 * i + 1, which is odd and so never 0
            // modulo 256. Swapped channels therefore show in each sample.
            left[i] = static_cast<std::uint8_t>(i * 7);
            right[i] = static_cast<std::uint8_t>(i * 13 + 1);
        }
        const std::size_t sample = c.bits == TBPS::_16 ? 2 : 1;
        // The division drops the odd byte: 2469 / 2 is 1234 frames, so the expected data is the
        // same length as for 2468.
        const std::size_t frames = c.streamBytes / sample;
        std::vector<std::uint8_t> expected;
        for (std::size_t f = 0; f < frames; ++f) {
            expected.insert(expected.end(), left.begin() + f * sample,
                            left.begin() + (f + 1) * sample);
            expected.insert(expected.end(), right.begin() + f * sample,
                            right.begin() + (f + 1) * sample);
        }
        const auto file = Save(left, &right);
        ExpectFinished(file, expected.size());
        EXPECT_EQ(DataOf(file), expected);
    }
}

// Interleaving needs a stereo recorder and two streams of equal size. If one condition fails, the
// left stream is written unchanged and the right one is ignored.
TEST_F(WaveWriterTest, LeftStreamAloneWhenTheStreamsDoNotPair) {
    ApplyMainWindowStoredValues(*audio);
    const std::vector<std::uint8_t> left{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint8_t> shorter{9, 9, 9, 9};
    EXPECT_EQ(DataOf(Save(left, &shorter)), left) << "sizes differ";
    EXPECT_EQ(DataOf(Save(left, nullptr)), left) << "no right stream";

    // A mono recorder takes the left stream alone, as the player does.
    recorder().SetChannels(TChannels::Mono);
    const std::vector<std::uint8_t> same(8, 0xEE);
    const auto file = Save(left, &same);
    EXPECT_EQ(LE16(file, 22), 1);
    EXPECT_EQ(DataOf(file), left);
}

TEST_F(WaveWriterTest, StreamPositionsDoNotMatter) {
    ApplyMainWindowStoredValues(*audio);
    TempFile file("saved");
    auto left = StreamOf({1, 2, 3, 4});
    auto right = StreamOf({5, 6, 7, 8});
    // One position is at the end and the other in the middle. A writer that read on from them
    // would lose the left stream and half of the right.
    left.SetPosition(4);
    right.SetPosition(2);
    recorder().WriteWaveFile(file.Path(), &left, &right);
    EXPECT_EQ(DataOf(file.Bytes()), (std::vector<std::uint8_t>{1, 2, 5, 6, 3, 4, 7, 8}));
}

// Both size fields are 0 while the file is live, because the length is not known yet. Stop fills
// them in, even for a recorder that was never started.
TEST_F(WaveWriterTest, LiveFileStartsWithAnUnfinishedHeader) {
    TempFile file("live");
    recorder().WriteWaveFile(file.Path(), nullptr, nullptr);
    EXPECT_TRUE(recorder().ToFile());
    const auto bytes = file.Bytes();
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(LE32(bytes, 4), 0u);
    EXPECT_EQ(LE32(bytes, 40), 0u);
    recorder().Stop();
    ExpectFinished(file.Bytes(), 0);
}

TEST_F(WaveWriterTest, NewFileOverALiveFileFinishesTheOldOneFirst) {
    // In the construction format a sample is one byte, so each captured block adds 100 bytes to
    // the file that is live at the time.
    recorder().SetNoSamples(100);
    TempFile live("live");
    TempFile next("next");
    ASSERT_TRUE(recorder().Start());
    recorder().WriteWaveFile(live.Path(), nullptr, nullptr);
    ASSERT_TRUE(sim->CaptureBlock());
    HandlePosts();

    recorder().WriteWaveFile(next.Path(), nullptr, nullptr);
    ExpectFinished(live.Bytes(), 100);
    ASSERT_TRUE(sim->CaptureBlock());
    HandlePosts();

    // An empty name finishes it too and starts nothing.
    recorder().WriteWaveFile("", nullptr, nullptr);
    EXPECT_FALSE(recorder().ToFile());
    ExpectFinished(next.Bytes(), 100);
    // Still 100 bytes: the second block went to the new file alone.
    ExpectFinished(live.Bytes(), 100);

    // Saving streams while a live file is open: the live one is finished too.
    recorder().WriteWaveFile(live.Path(), nullptr, nullptr);
    // The block's post is not handled before the save begins, yet the finished file must contain
    // it. It has 100 bytes, not 200, because reusing the path started the file afresh.
    ASSERT_TRUE(sim->CaptureBlock());
    TempFile saved("saved");
    auto left = StreamOf({1, 2});
    recorder().WriteWaveFile(saved.Path(), &left, nullptr);
    ExpectFinished(live.Bytes(), 100);
    ExpectFinished(saved.Bytes(), 2);
    EXPECT_FALSE(recorder().ToFile());
}

// The stream is ignored and no error is raised; an empty name simply means no file.
TEST_F(WaveWriterTest, EmptyNameCreatesNothing) {
    auto left = StreamOf({1, 2});
    recorder().WriteWaveFile("", &left, nullptr);
    EXPECT_FALSE(recorder().ToFile());
}

TEST_F(WaveWriterTest, CreateErrorPropagatesAndLeavesNoLiveFile) {
    const std::string path = "/nonexistent-kolebnik-folder/x.wav";
    EXPECT_THROW(recorder().WriteWaveFile(path, nullptr, nullptr), platform::EFCreateError);
    EXPECT_FALSE(recorder().ToFile());
    // Looks past ToFile at the recorder's own file object, which must be null after the failed
    // create, or later blocks would have a file to go to.
    EXPECT_EQ(TAudioPeer::LiveFile(recorder()), nullptr);
}

}  // namespace
}  // namespace kolebnik::audio
