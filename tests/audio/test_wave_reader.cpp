// Reading WAV files for playback: the header fields as the player takes them,
// the format switch and its restore, and files that cannot be played.

#include <fstream>

#include "tests/audio/PlayerTestSupport.h"

namespace kolebnik::audio {
namespace {

using testing::Bytes;
using testing::DriverText;
using testing::Joined;
using testing::Pattern;
using testing::StreamOf;
using testing::TempFile;

// The defaults are the main window's format, so WaveLayout{} gives a file the player can queue
// without a switch. The tests fill the struct by position, as in {2, 48000, 16, 24, Extensible,
// 1}; reordering the fields would change the files they build, and fields left off the end keep
// their defaults.
struct WaveLayout {
    std::uint16_t channels = 2;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 16;
    // Bytes between the format fields and "data" (a longer format chunk or
    // another chunk).
    std::size_t gap = 0;
    std::uint16_t tag = 1;
    // With an extensible header: the sub-format's tag, which the gap's first
    // ten bytes end with (the gap is at least that).
    std::uint16_t subTag = 0;
};

// The tag that says the real sample format stands in the header's extension. WaveFile patches in
// the sub-format's tag only when the layout carries this value.
constexpr std::uint16_t Extensible = 0xFFFE;

// Least significant byte first, as RIFF stores its numbers: 48000 is 0xBB80 and goes in as 80 BB
// 00 00 when bytes is 4. The value has 32 bits, so bytes must not exceed 4, or the shift would
// reach the width of the type.
void PutLE(Bytes& into, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        into.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Byte by byte: GCC 12 warns falsely on a range insert into an empty vector at -O2.
void PutTag(Bytes& into, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        into.push_back(static_cast<std::uint8_t>(tag[i]));
    }
}

// The 36 bytes before the "data" tag.
Bytes FormatFields(const WaveLayout& layout) {
    // Bytes in one frame over all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4. The average
    // byte rate below is built from it, so 48000 Hz gives 192000.
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(layout.channels * layout.bits / 8);
    Bytes file;
    PutTag(file, "RIFF");
    // The RIFF size stays 0 even in files the tests expect to be read, so they also pin that the
    // reader does not depend on it.
    PutLE(file, 0, 4);
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    // The gap is counted into the format chunk's length whether it stands for a longer format
    // chunk or for another chunk. With a gap of 24 the length written is 40.
    PutLE(file, static_cast<std::uint32_t>(16 + layout.gap), 4);
    PutLE(file, layout.tag, 2);
    PutLE(file, layout.channels, 2);
    PutLE(file, layout.rate, 4);
    PutLE(file, layout.rate * blockAlign, 4);
    PutLE(file, blockAlign, 2);
    PutLE(file, layout.bits, 2);
    return file;
}

// The finished file has the 36 format bytes, the gap, the "data" tag with its 4-byte size, and
// then the samples. The tag therefore starts at 36 + gap and the samples at 44 + gap, which is
// what the offsets in the tests below are counted from.
Bytes WaveFile(const WaveLayout& layout, const Bytes& data) {
    Bytes file = FormatFields(layout);
    // The filler is 0x11, which is no letter of "data", so a search through the gap cannot match
    // before the real tag.
    file.insert(file.end(), layout.gap, 0x11);
    if (layout.tag == Extensible) {
        // The gap starts at offset 36, so its ninth and tenth bytes are 44 and 45, low byte first.
        // These writes need a gap of at least 10; a shorter one would put them past the gap or
        // past the end of the vector.
        file[44] = static_cast<std::uint8_t>(layout.subTag);
        file[45] = static_cast<std::uint8_t>(layout.subTag >> 8);
    }
    PutTag(file, "data");
    PutLE(file, static_cast<std::uint32_t>(data.size()), 4);
    return Joined(file, data);
}

// The layout says what is written, and the four fields after it what the reader must return. The
// two tags differ for extensible files: 0xFFFE is written, but the sub-format's 1 or 3 is expected
// back.
struct HeaderCase {
    const char* name;
    WaveLayout layout;
    std::uint16_t tag;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
};

// Each row is chosen so that a narrowed or misplaced field shows. A rate of 96000 kept in 16 bits
// would come back as 30464, and a gap of 252 puts the tag at 36 + 252 = 288, the last offset at
// which it is still found.
TEST(ReadWaveHeader, TakesEachFieldAtItsFullWidth) {
    const HeaderCase cases[] = {
        {"16-bit stereo", {2, 48000, 16}, 1, 2, 48000, 16},
        {"8-bit mono", {1, 11025, 8}, 1, 1, 11025, 8},
        {"a rate past 16 bits", {2, 96000, 16}, 1, 2, 96000, 16},
        {"24-bit samples", {2, 44100, 24}, 1, 2, 44100, 24},
        {"six channels", {6, 48000, 16}, 1, 6, 48000, 16},
        {"float samples", {2, 48000, 32, 0, 3}, 3, 2, 48000, 32},
        {"extensible PCM", {2, 48000, 16, 24, Extensible, 1}, 1, 2, 48000, 16},
        {"extensible float", {2, 192000, 32, 24, Extensible, 3}, 3, 2, 192000, 32},
        {"another chunk before the data", {2, 48000, 16, 30}, 1, 2, 48000, 16},
        {"data tag at offset 288", {1, 8000, 8, 252}, 1, 1, 8000, 8},
        {"extensible, data tag at offset 288", {1, 8000, 8, 252, Extensible, 1}, 1, 1, 8000, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = Pattern(12);
        // A new stream for each case, set to its start before the header is read, so no position
        // carries over from the case before.
        auto stream = StreamOf(WaveFile(c.layout, data));
        stream->SetPosition(0);
        const auto format = TPlayer::ReadWaveHeader(*stream);
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(format->FormatTag, c.tag);
        EXPECT_EQ(format->ChannelCount, c.channels);
        EXPECT_EQ(format->SampleRate, c.rate);
        EXPECT_EQ(format->BitsPerSample, c.bits);
        EXPECT_EQ(format->DataSize, data.size());
        // The reader must leave the stream on the first sample byte, just past the data size, so
        // that the data can be read from there. For the gap of 252 that is 296.
        EXPECT_EQ(stream->Position(), static_cast<std::int64_t>(44 + c.layout.gap));
    }
}

// The refusals come back as an empty optional, not as an exception. The table cuts good files at
// points between fields and moves the tag one byte past the last accepted offset.
TEST(ReadWaveHeader, RefusesFilesWithoutAReachableDataChunk) {
    const Bytes good = WaveFile({}, Pattern(8));
    const Bytes extensible = WaveFile({2, 48000, 16, 24, Extensible, 1}, Pattern(8));
    Bytes noTag = FormatFields({});
    // 36 + 400 bytes reach well past offset 288, so this file is refused because the search finds
    // no tag, not because the file ends early.
    noTag.insert(noTag.end(), 400, 0);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"shorter than the format fields", Bytes(good.begin(), good.begin() + 35)},
        {"ends before a data tag", Bytes(good.begin(), good.begin() + 38)},
        {"no data tag in the search window", noTag},
        {"data tag at offset 289", WaveFile({2, 48000, 16, 253}, Pattern(8))},
        {"extensible, data tag at offset 289", WaveFile({2, 48000, 16, 253, Extensible, 1}, {})},
        {"extensible, ends in its extension", Bytes(extensible.begin(), extensible.begin() + 40)},
        {"size field cut short", Bytes(good.begin(), good.begin() + 42)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = StreamOf(c.file);
        stream->SetPosition(0);
        EXPECT_FALSE(TPlayer::ReadWaveHeader(*stream).has_value());
    }
}

// Unplayable answers with an empty string for a format that can be played and otherwise with the
// full message for the user. It judges the fields alone, so no file named x.wav is needed.
TEST(WaveFileFormat, OnlyEightAndSixteenBitPcmInOneOrTwoChannelsIsPlayable) {
    const std::string plays = "; Play File plays 8- and 16-bit PCM";
    const struct {
        const char* name;
        TPlayer::TWaveFileFormat format;
        std::string why;
    } cases[] = {
        {"16-bit stereo at 96 kHz", {1, 2, 96000, 16}, ""},
        {"8-bit mono at 8 kHz", {1, 1, 8000, 8}, ""},
        {"24-bit samples", {1, 2, 48000, 24}, "File \"x.wav\" has 24-bit samples" + plays},
        {"32-bit samples", {1, 2, 48000, 32}, "File \"x.wav\" has 32-bit samples" + plays},
        {"float samples", {3, 2, 48000, 32}, "File \"x.wav\" has 32-bit float samples" + plays},
        {"compressed sound",
         {85, 2, 44100, 0},
         "File \"x.wav\" holds sound in format 85, not PCM" + plays},
        {"six channels",
         {1, 6, 48000, 16},
         "File \"x.wav\" has 6 channels; Play File plays mono and stereo"},
        {"no channels",
         {1, 0, 48000, 16},
         "File \"x.wav\" has 0 channels; Play File plays mono and stereo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TPlayer::Unplayable(c.format, "x.wav"), c.why);
    }
}

// Drives PlayFile with real files against the simulated device. The helpers check a format in
// either half, player or recorder, since both are TAudioSettings. Tests that switch formats rely
// on EightBitMono differing from the main window's format.
class PlayFileTest : public testing::PlayerTest {
  protected:
    // A file on disk, removed with the test.
    const std::string& Write(const WaveLayout& layout, const Bytes& data) {
        return WriteRaw(WaveFile(layout, data));
    }

    // Takes raw bytes so that tests can write files WaveFile would not produce, such as cut or
    // patched ones. The stream is a local, so it is flushed and closed on return, before the
    // caller hands the path to the player.
    const std::string& WriteRaw(const Bytes& bytes) {
        // The number of files so far makes each name distinct within a test: f0, f1 and so on. The
        // files are held by pointer, so a growing vector does not move the TempFile objects
        // themselves.
        files_.push_back(std::make_unique<TempFile>("f" + std::to_string(files_.size())));
        std::ofstream out(files_.back()->Path(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return files_.back()->Path();
    }

    void ExpectFormat(const TAudioSettings& half, TChannels channels, std::uint32_t rate,
                      TBPS bits) {
        EXPECT_EQ(half.Channels(), channels);
        EXPECT_EQ(half.SampleRate(), rate);
        EXPECT_EQ(half.BitsPerSample(), bits);
    }

    // The main window's format, which the fixture starts with.
    void ExpectMainFormat(const TAudioSettings& half) {
        ExpectFormat(half, TChannels::Stereo, 48000, TBPS::_16);
    }

    // A refused file changed nothing: no device, no pending restore.
    void ExpectUntouched() {
        EXPECT_FALSE(player().DeviceOpen());
        EXPECT_FALSE(player().RestorePending());
        ExpectMainFormat(player());
    }

    // Shows that a refusal left nothing behind that blocks the next play. It expects played to be
    // exactly 1, so it can be used once in a test and only if nothing before it was counted as a
    // finished play.
    void ExpectAGoodFilePlays() {
        sim->ClearPlayed();
        const Bytes data = Pattern(500);
        ASSERT_TRUE(player().PlayFile(Write(EightBitMono, data), 0));
        PlayToEnd();
        EXPECT_EQ(sim->Played(), data);
        EXPECT_EQ(played, 1);
        ExpectMainFormat(player());
    }

    // Differs from the main window's format in channels, rate and sample size at once, so a
    // restore that missed one of the three would show in ExpectMainFormat.
    static constexpr WaveLayout EightBitMono{1, 11025, 8};

  private:
    std::vector<std::unique_ptr<TempFile>> files_;
};

// The recorder writes the file in the format it shares with the player, so PlayFile has nothing to
// switch. Equal ring serials before and after show that neither half was given a new ring.
TEST_F(PlayFileTest, FileInThePlayersFormatIsQueuedWithoutAnyChange) {
    TempFile file("recorded");
    // Two full buffers and a rest of 40 bytes, which is ten 4-byte frames, so a partly filled last
    // buffer is covered too.
    const Bytes frames = Pattern(2 * BufferBytes + 40);
    auto stream = StreamOf(frames);
    audio->Recorder().WriteWaveFile(file.Path(), stream.get(), nullptr);
    const auto playerRing = player().RingSerial();
    const auto recorderRing = audio->Recorder().RingSerial();

    ASSERT_TRUE(player().PlayFile(file.Path(), 0));
    EXPECT_EQ(player().RingSerial(), playerRing);
    EXPECT_EQ(audio->Recorder().RingSerial(), recorderRing);
    PlayToEnd();
    EXPECT_EQ(sim->Played(), frames);
    EXPECT_EQ(played, 1);
    EXPECT_FALSE(player().RestorePending());
}

// Six buffers are long enough that the device is still playing after one of them, when the second
// file is asked for. That file joins the running play, so played ends at 1, and its loop argument
// of 1 must not make its 700 bytes sound again.
TEST_F(PlayFileTest, SecondFileOfTheSameFormatIsAppendedAndItsLoopIgnored) {
    const Bytes first = Pattern(6 * BufferBytes, 1);
    const Bytes second = Pattern(700, 77);
    ASSERT_TRUE(player().PlayFile(Write({}, first), 0));
    ASSERT_TRUE(sim->PlayOneBuffer());
    HandlePosts();
    ASSERT_TRUE(player().PlayFile(Write({}, second), 1));
    PlayToEnd();
    EXPECT_EQ(sim->Played(), Joined(first, second));
    EXPECT_EQ(played, 1);
}

// With shared controls the switch and the restore reach the recorder as well; with separate ones
// the recorder keeps its format throughout. Both rounds run on the same objects, so the second
// also shows that the first restored everything.
TEST_F(PlayFileTest, OtherFormatIsSwitchedToBeforeTheDeviceOpensAndRestoredAfter) {
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        audio->SetSeparateCtrls(separate);
        sim->ClearPlayed();
        const Bytes data = Pattern(600);
        ASSERT_TRUE(player().PlayFile(Write(EightBitMono, data), 0));
        ExpectFormat(player(), TChannels::Mono, 11025, TBPS::_8);
        if (separate) {
            ExpectMainFormat(audio->Recorder());
        } else {
            ExpectFormat(audio->Recorder(), TChannels::Mono, 11025, TBPS::_8);
        }
        // The format the device was actually opened with. The settings alone could look right even
        // if the device had been opened before the switch.
        const mm::WAVEFORMATEX opened = sim->LastOutputFormat();
        EXPECT_EQ(opened.nChannels, 1);
        EXPECT_EQ(opened.nSamplesPerSec, 11025u);
        EXPECT_EQ(opened.wBitsPerSample, 8);
        PlayToEnd();
        EXPECT_EQ(sim->Played(), data);
        ExpectMainFormat(player());
        ExpectMainFormat(audio->Recorder());
        EXPECT_FALSE(player().RestorePending());
    }
}

// A recorder started while a file's format is in force ("P R" after a stop) records in it; the
// play's end brings it back to the saved format, split channels included, open or recording as
// it was, paused or not.
TEST_F(PlayFileTest, ARecorderOpenedInTheFilesFormatIsReopenedInTheSavedOne) {
    struct Case {
        const char* what;
        bool start;
        bool pause;
    };
    const Case cases[] = {
        {"recording", true, false}, {"recording, paused", true, true}, {"open only", false, false}};
    TRecorder& recorder = audio->Recorder();
    int splitBlocks = 0;
    // A block with a right part was delivered split. Counting such blocks checks the effect of the
    // setting on the data, beyond what SplitChannels reports.
    audio->OnRecord = [&](const TRecordedBlock& block) {
        splitBlocks += block.Right != nullptr ? 1 : 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set while the format is still stereo. It reads as false during the mono file and must
        // read as true again after the restore, without being set a second time.
        recorder.SetSplitChannels(true);
        ASSERT_TRUE(player().PlayFile(Write(EightBitMono, Pattern(600)), 0));
        ASSERT_TRUE(c.start ? recorder.Start() : recorder.Open()) << audio->ErrorMsg();
        if (c.pause) {
            recorder.Pause();
        }
        EXPECT_EQ(sim->LastInputFormat().wBitsPerSample, 8);
        EXPECT_FALSE(recorder.SplitChannels());

        PlayToEnd();
        ExpectMainFormat(recorder);
        ExpectMainFormat(player());
        const mm::WAVEFORMATEX reopened = sim->LastInputFormat();
        EXPECT_EQ(reopened.nChannels, 2);
        EXPECT_EQ(reopened.nSamplesPerSec, 48000u);
        EXPECT_EQ(reopened.wBitsPerSample, 16);
        EXPECT_TRUE(sim->InputOpen());
        // The input runs whenever recording was started, paused or not. A pause therefore does not
        // stop the device, while the "open only" case must stay open without running.
        EXPECT_EQ(sim->InputRunning(), c.start);
        EXPECT_EQ(recorder.Recording(), c.start);
        EXPECT_TRUE(recorder.SplitChannels());
        EXPECT_EQ(recorder.Paused(), c.pause);
        if (c.start && !c.pause) {
            // Blocks from before this point do not count. One captured block, delivered by
            // HandlePosts, must then arrive split.
            splitBlocks = 0;
            ASSERT_TRUE(sim->CaptureBlock());
            HandlePosts();
            EXPECT_EQ(splitBlocks, 1);
        }
        // Puts the recorder back to unpaused and stopped, so the next case does not inherit its
        // state.
        recorder.Resume();
        EXPECT_TRUE(recorder.Stop());
    }
}

// The device refuses to open again in the saved format: the recording has ended without being
// asked to, and the owner hears why; the format is the saved one for the next start.
TEST_F(PlayFileTest, ARecorderThatCannotBeReopenedSaysSo) {
    TRecorder& recorder = audio->Recorder();
    std::vector<std::string> stopped;
    audio->OnRecordStopped = [&](const std::string& reason) { stopped.push_back(reason); };
    ASSERT_TRUE(player().PlayFile(Write(EightBitMono, Pattern(600)), 0));
    ASSERT_TRUE(recorder.Start());
    // Set after Start has opened the input, so the failure hits the reopening at the play's end
    // and not the first open.
    sim->FailNext(sim::Op::WaveInOpen, mm::MMSYSERR_ALLOCATED);
    PlayToEnd();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0], "Could not open the input device for recording: " +
                              DriverText(mm::MMSYSERR_ALLOCATED));
    EXPECT_FALSE(recorder.DeviceOpen());
    EXPECT_EQ(played, 1);
    ExpectMainFormat(recorder);
    // The failure was for one open only, so this start succeeds, and in 16 bits: the saved format
    // was restored although the device could not be reopened.
    ASSERT_TRUE(recorder.Start());
    EXPECT_EQ(sim->LastInputFormat().wBitsPerSample, 16);
}

// Only a recorder in another format is reopened: one already in the saved format keeps running
// and keeps its live file.
TEST_F(PlayFileTest, ARecorderInTheSavedFormatIsLeftRunning) {
    TempFile live("live");
    TRecorder& recorder = audio->Recorder();
    recorder.WriteWaveFile(live.Path(), nullptr, nullptr);
    ASSERT_TRUE(recorder.Start());
    // The serial tells a recorder left alone from one that was closed and opened again, since both
    // would be open and running afterwards.
    const auto ring = recorder.RingSerial();
    ASSERT_TRUE(player().PlayFile(Write({}, Pattern(600)), 0));
    PlayToEnd();
    EXPECT_EQ(recorder.RingSerial(), ring);
    EXPECT_TRUE(recorder.ToFile());
    EXPECT_TRUE(sim->InputRunning());
    EXPECT_TRUE(recorder.Stop());
}

// A file in another format waits for the earlier one to end and restore its format; one asked
// for behind it waits behind it, whatever its format. None of them keeps the call waiting.
TEST_F(PlayFileTest, FilesOfAnotherFormatWaitInTurnForTheEarlierFileToEnd) {
    const Bytes first = Pattern(700, 1);
    const Bytes second = Pattern(900, 40);
    const Bytes third = Pattern(300, 90);
    ASSERT_TRUE(player().PlayFile(Write(EightBitMono, first), 0));
    ASSERT_TRUE(player().PlayFile(Write({2, 22050, 8}, second), 0));
    ASSERT_TRUE(player().PlayFile(Write(EightBitMono, third), 0));
    EXPECT_EQ(played, 0);
    EXPECT_EQ(sim->LastOutputFormat().nSamplesPerSec, 11025u) << "the first file plays alone";

    // Stops as soon as the first play is reported, so the checks below see the moment of the
    // change: the second file's device is open, but none of its data has been played.
    while (played == 0 && sim->PlayOneBuffer()) {
        HandlePosts();
    }
    EXPECT_EQ(sim->Played(), first);
    EXPECT_TRUE(player().DeviceOpen()) << "the second file took over at once";
    EXPECT_EQ(sim->LastOutputFormat().nSamplesPerSec, 22050u);
    PlayToEnd();
    // Files that waited are plays of their own and are counted one by one, unlike an appended
    // file, which shares the count of the play it joins.
    EXPECT_EQ(played, 3);
    EXPECT_EQ(sim->Played(), Joined(Joined(first, second), third));
    EXPECT_FALSE(player().RestorePending());
    // Back to the format before the first file, not the first file's.
    ExpectMainFormat(player());
}

// Stop ends the current play and counts it once; the waiting file is neither played nor counted.
// Running the device on afterwards shows that nothing was left to start it later.
TEST_F(PlayFileTest, StopDropsTheFilesThatWait) {
    const Bytes first = Pattern(700, 1);
    ASSERT_TRUE(player().PlayFile(Write(EightBitMono, first), 0));
    ASSERT_TRUE(player().PlayFile(Write({2, 22050, 8}, Pattern(900, 40)), 0));
    player().Stop();
    EXPECT_EQ(played, 1);
    EXPECT_FALSE(player().DeviceOpen());
    PlayToEnd();
    EXPECT_EQ(played, 1);
    EXPECT_EQ(sim->LastOutputFormat().nSamplesPerSec, 11025u) << "the second file never opened";
    ExpectMainFormat(player());
}

// The file is checked when asked for; should it go before its turn, its error is left in
// ErrorMsg, nothing escapes the message that ended the earlier play, and the file behind it
// plays.
TEST_F(PlayFileTest, AWaitingFileThatWentAwayLeavesItsErrorAndTheNextOnePlays) {
    const Bytes first = Pattern(300, 1);
    const Bytes third = Pattern(900, 90);
    ASSERT_TRUE(player().PlayFile(Write(EightBitMono, first), 0));
    // A copy of the path, since it is needed after further files are written: to remove the file
    // and to look for its name in the error.
    const std::string second = Write({2, 22050, 8}, Pattern(900, 40));
    ASSERT_TRUE(player().PlayFile(second, 0));
    ASSERT_TRUE(player().PlayFile(Write({2, 22050, 8}, third), 0));
    std::filesystem::remove(second);
    while (played == 0 && sim->PlayOneBuffer()) {
        HandlePosts();
    }
    EXPECT_NE(audio->ErrorMsg().find(second), std::string::npos) << audio->ErrorMsg();
    PlayToEnd();
    // The vanished file does not count as a play; only the first and the third do. The third plays
    // without another call to PlayFile.
    EXPECT_EQ(played, 2);
    EXPECT_EQ(sim->Played(), Joined(first, third));
    EXPECT_FALSE(player().DeviceOpen());
    ExpectMainFormat(player());
}

// These refusals make PlayFile return false with a message, whereas files with a readable header
// but unplayable samples raise an exception.
TEST_F(PlayFileTest, UnusableFileIsRefusedAndThePlayerStaysUsable) {
    Bytes noTag = FormatFields(EightBitMono);
    noTag.insert(noTag.end(), 300, 0);
    const Bytes header = WaveFile(EightBitMono, {});
    const Bytes truncated(header.begin(), header.begin() + 20);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"truncated header", truncated},
        {"no data chunk", noTag},
        {"data chunk beyond offset 288", WaveFile({1, 11025, 8, 253}, Pattern(10))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& path = WriteRaw(c.file);
        EXPECT_FALSE(player().PlayFile(path, 0));
        EXPECT_EQ(audio->ErrorMsg(), "Not a usable WAV file: " + path);
        ExpectUntouched();
    }
    ExpectAGoodFilePlays();
}

// The device opens at the file's own rate, also past 65535 Hz, and plays its frames as they are.
TEST_F(PlayFileTest, AFileOfNinetySixKilohertzPlaysAtItsRate) {
    const Bytes data = Pattern(2 * BufferBytes + 8);
    ASSERT_TRUE(player().PlayFile(Write({2, 96000, 16}, data), 0));
    const mm::WAVEFORMATEX opened = sim->LastOutputFormat();
    EXPECT_EQ(opened.nSamplesPerSec, 96000u);
    EXPECT_EQ(opened.nAvgBytesPerSec, 96000u * 4);
    ExpectFormat(audio->Recorder(), TChannels::Stereo, 96000, TBPS::_16);
    PlayToEnd();
    EXPECT_EQ(sim->Played(), data);
    ExpectMainFormat(player());
}

// A file the player cannot play is refused with what it holds before anything changes.
TEST_F(PlayFileTest, AFileOfOtherSamplesRaisesWhatItHoldsAndChangesNothing) {
    const struct {
        WaveLayout layout;
        const char* holds;
    } cases[] = {
        {{2, 48000, 24}, " has 24-bit samples"},
        {{2, 48000, 32, 24, Extensible, 3}, " has 32-bit float samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holds);
        const std::string path = Write(c.layout, Pattern(600));
        try {
            // The call must leave by the exception, so reaching the line after it is the failure,
            // whatever the call returned.
            player().PlayFile(path, 0);
            ADD_FAILURE() << "not refused";
        } catch (const TPlayer::EUnplayableFile& error) {
            EXPECT_EQ(error.what(),
                      "File \"" + path + "\"" + c.holds + "; Play File plays 8- and 16-bit PCM");
        }
        ExpectUntouched();
    }
    ExpectAGoodFilePlays();
}

TEST_F(PlayFileTest, DataSizeBeyondTheFileRaisesAReadErrorAndChangesNothing) {
    Bytes file = WaveFile(EightBitMono, Pattern(100));
    // Bytes 40 and 41 are the low half of the size, since the layout has no gap. 0xFF and 0x01
    // read as 0x01FF, which is 511, while 100 bytes follow.
    file[40] = 0xFF;  // the data size claims 355 bytes
    file[41] = 0x01;
    const std::string path = WriteRaw(file);
    try {
        player().PlayFile(path, 0);
        ADD_FAILURE() << "no read error";
    } catch (const platform::EReadError& error) {
        EXPECT_EQ(error.what(),
                  "Stream read error in file \"" + path + "\". Unexpected end of file");
    }
    ExpectUntouched();
    ExpectAGoodFilePlays();
}

// A name that cannot be opened raises, but an empty name just returns false. Callers have to deal
// with both.
TEST_F(PlayFileTest, MissingFileRaisesItsOpenError) {
    EXPECT_THROW(player().PlayFile("no-such-file.wav", 0), platform::EFOpenError);
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_FALSE(player().PlayFile("", 0));
}

// The format is already switched when the open fails, and no play will end to bring it back, so
// PlayFile has to restore it before returning. A file in yet another format then shows that the
// failed attempt left nothing in the way.
TEST_F(PlayFileTest, OutputThatCannotOpenRestoresTheFormatAtOnce) {
    sim->FailNext(sim::Op::WaveOutOpen, mm::MMSYSERR_ALLOCATED);
    EXPECT_FALSE(player().PlayFile(Write(EightBitMono, Pattern(300)), 0));
    EXPECT_EQ(audio->ErrorMsg(),
              "Could not open the output device for playing: Device or resource busy");
    EXPECT_FALSE(player().RestorePending());
    ExpectMainFormat(player());
    ExpectMainFormat(audio->Recorder());
    const Bytes data = Pattern(400);
    ASSERT_TRUE(player().PlayFile(Write({1, 22050, 16}, data), 0));
    PlayToEnd();
    EXPECT_EQ(sim->Played(), data);
    ExpectMainFormat(player());
}

TEST_F(PlayFileTest, FormatSwitchIsRefusedWhileADeviceHoldsARing) {
    const std::string& path = Write(EightBitMono, Pattern(300));
    const std::string inUse = "Cannot switch to the file's format while the device is in use";

    auto empty = StreamOf({});
    // An empty stream keeps the device open with nothing to play. As no file is playing, the next
    // file has no end to wait for and is refused instead of queued.
    player().PlayData(empty.get(), nullptr, 0);
    ASSERT_TRUE(player().DeviceOpen());
    EXPECT_FALSE(player().PlayFile(path, 0));
    EXPECT_EQ(audio->ErrorMsg(), inUse);
    ExpectMainFormat(player());
    player().Stop();

    ASSERT_TRUE(audio->Recorder().Open());
    // Clears the message of the first refusal, which has the same text and would otherwise satisfy
    // the check below by itself.
    audio->SetErrorMsg({});
    EXPECT_FALSE(player().PlayFile(path, 0));
    EXPECT_EQ(audio->ErrorMsg(), inUse);
    ExpectMainFormat(player());
    ExpectMainFormat(audio->Recorder());

    // Separate settings leave the recorder's ring alone.
    audio->SetSeparateCtrls(true);
    // The recorder is still open from above. With separate settings the switch does not touch it,
    // so the same file that was just refused now plays.
    ASSERT_TRUE(player().PlayFile(path, 0));
    ExpectFormat(player(), TChannels::Mono, 11025, TBPS::_8);
    ExpectMainFormat(audio->Recorder());
    PlayToEnd();
    ExpectMainFormat(player());
}

// The play has ended but its device is still open after the failed close. A file queued behind it
// would wait for an end that has already passed, so it is refused; Stop then closes the device.
TEST_F(PlayFileTest, EarlierFileWhoseCloseFailedDoesNotHoldTheNextOneForever) {
    sim->FailNext(sim::Op::WaveOutClose, mm::MMSYSERR_ERROR);
    ASSERT_TRUE(player().PlayFile(Write(EightBitMono, Pattern(300)), 0));
    PlayToEnd();
    ASSERT_TRUE(player().DeviceOpen());
    EXPECT_FALSE(player().PlayFile(Write({2, 22050, 8}, Pattern(300)), 0));
    EXPECT_EQ(audio->ErrorMsg(), "Cannot switch to the file's format while the device is in use");
    player().Stop();
    EXPECT_FALSE(player().DeviceOpen());
    ExpectMainFormat(player());
}

TEST_F(PlayFileTest, EmptyDataChunkPlaysNothingAndEnds) {
    Bytes file = WaveFile(EightBitMono, {});
    file.insert(file.end(), 50, 0x33);  // bytes after the chunk are not data
    ASSERT_TRUE(player().PlayFile(WriteRaw(file), 0));
    // Handling the posts is enough to end the play, since there is no buffer that the device would
    // have to finish first.
    HandlePosts();
    EXPECT_TRUE(sim->Played().empty());
    EXPECT_EQ(played, 1);
    EXPECT_FALSE(player().DeviceOpen());
    ExpectMainFormat(player());
}

}  // namespace
}  // namespace kolebnik::audio
