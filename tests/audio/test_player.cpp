// Playing channel streams through the spool file: buffers and events,
// looping, appending, interleaving, stopping, volume and the driver's
// failures.

#include "tests/audio/PlayerTestSupport.h"

namespace kolebnik::audio {
namespace {

using testing::Bytes;
using testing::DriverText;
using testing::Joined;
using testing::Pattern;
using testing::StreamOf;

class PlayDataTest : public testing::PlayerTest {
  protected:
    Bytes FirstBytes(const Bytes& sound, std::size_t count) {
        return Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(count));
    }
};

TEST_F(PlayDataTest, SoundShorterThanABufferPlaysOnceWithoutBufferEvents) {
    const Bytes sound = Pattern(600);
    Play(sound);
    ASSERT_TRUE(player().DeviceOpen());
    ASSERT_TRUE(sim->PlayOneBuffer());
    EXPECT_FALSE(sim->PlayOneBuffer());
    HandlePosts();
    EXPECT_EQ(buffersPlayed, 0);
    EXPECT_EQ(played, 1);
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_FALSE(sim->OutputOpen());
    EXPECT_EQ(sim->Played(), sound);
    EXPECT_EQ(audio->ErrorMsg(), "");
}

TEST_F(PlayDataTest, FullBuffersRaiseOneEventEachButTheLast) {
    for (const std::size_t buffers : {2, 4, 5, 9}) {
        SCOPED_TRACE(buffers);
        sim->ClearPlayed();
        buffersPlayed = played = 0;
        const Bytes sound = Pattern(buffers * BufferBytes);
        Play(sound);
        PlayToEnd();
        EXPECT_EQ(buffersPlayed, static_cast<int>(buffers) - 1);
        EXPECT_EQ(played, 1);
        EXPECT_EQ(sim->Played(), sound);
        EXPECT_FALSE(player().DeviceOpen());
    }
}

TEST_F(PlayDataTest, LoopOncePlaysTheWholeSoundTwice) {
    const Bytes sound = Pattern(2 * BufferBytes + 300);
    Play(sound, 1);
    PlayToEnd();
    EXPECT_EQ(sim->Played(), Joined(sound, sound));
    // Each pass ends with its own short buffer: three buffers a pass.
    EXPECT_EQ(buffersPlayed, 5);
    EXPECT_EQ(played, 1);
}

TEST_F(PlayDataTest, SoundHandedOverWhilePlayingIsAppendedAndItsLoopIgnored) {
    const Bytes first = Pattern(6 * BufferBytes, 1);
    const Bytes second = Pattern(1500, 99);
    Play(first);
    ASSERT_TRUE(sim->PlayOneBuffer());
    HandlePosts();
    Play(second, 1);
    PlayToEnd();
    EXPECT_EQ(sim->Played(), Joined(first, second));
    EXPECT_EQ(played, 1);
}

// The first sound is read to its end at once, so the second starts a new
// spool file while a feed for a returned buffer is still to run: that feed
// must not refill a header the driver still holds.
TEST_F(PlayDataTest, SoundHandedOverWhileTheLastBuffersPlayFollowsThem) {
    const Bytes first = Pattern(3 * BufferBytes, 1);
    const Bytes second = Pattern(2 * BufferBytes + 500, 99);
    Play(first);
    ASSERT_TRUE(sim->PlayOneBuffer());
    Play(second);
    PlayToEnd();
    EXPECT_EQ(sim->Played(), Joined(first, second));
    EXPECT_EQ(buffersPlayed, 5);
    EXPECT_EQ(played, 1);
    EXPECT_EQ(audio->ErrorMsg(), "");
}

struct InterleaveCase {
    TBPS bits;
    std::size_t streamBytes;
    std::size_t spooledBytes;
};

TEST_F(PlayDataTest, EqualStereoStreamsAreInterleavedLeftFirst) {
    const InterleaveCase cases[] = {
        {TBPS::_16, 1001, 2000},  // the odd byte of each stream is not used
        {TBPS::_16, 600, 1200},   // one full 1000-byte chunk and 200 bytes
        {TBPS::_8, 700, 1400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.streamBytes);
        sim->ClearPlayed();
        UseFormat(c.bits, TChannels::Stereo, BufferBytes / (c.bits == TBPS::_16 ? 4 : 2));
        const Bytes left = Pattern(c.streamBytes, 1);
        const Bytes right = Pattern(c.streamBytes, 128);
        const std::size_t sample = c.bits == TBPS::_16 ? 2 : 1;
        Bytes expected;
        for (std::size_t at = 0; at + sample <= c.streamBytes; at += sample) {
            expected.insert(expected.end(), left.begin() + at, left.begin() + at + sample);
            expected.insert(expected.end(), right.begin() + at, right.begin() + at + sample);
        }
        ASSERT_EQ(expected.size(), c.spooledBytes);
        auto leftStream = StreamOf(left);
        auto rightStream = StreamOf(right);
        player().PlayData(leftStream.get(), rightStream.get(), 0);
        PlayToEnd();
        EXPECT_EQ(sim->Played(), expected);
    }
}

struct LeftOnlyCase {
    const char* name;
    TChannels channels;
    bool withRight;
    std::size_t rightBytes;
};

TEST_F(PlayDataTest, LeftStreamIsPlayedUnchangedUnlessStereoStreamsMatch) {
    const LeftOnlyCase cases[] = {
        {"stereo without a right stream", TChannels::Stereo, false, 0},
        {"stereo with streams of different sizes", TChannels::Stereo, true, 1202},
        {"mono with two equal streams", TChannels::Mono, true, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearPlayed();
        UseFormat(TBPS::_16, c.channels, 250);
        const Bytes left = Pattern(1200, 1);
        auto leftStream = StreamOf(left);
        auto rightStream = StreamOf(Pattern(c.rightBytes, 128));
        leftStream->SetPosition(700);
        player().PlayData(leftStream.get(), c.withRight ? rightStream.get() : nullptr, 0);
        PlayToEnd();
        EXPECT_EQ(sim->Played(), left);
    }
}

TEST_F(PlayDataTest, EmptyLeftStreamOpensTheDeviceAndQueuesNothing) {
    auto empty = StreamOf({});
    player().PlayData(empty.get(), nullptr, 0);
    player().PlayData(nullptr, nullptr, 0);
    EXPECT_TRUE(player().DeviceOpen());
    EXPECT_FALSE(sim->PlayOneBuffer());
    EXPECT_FALSE(SpoolExists());
}

TEST_F(PlayDataTest, StopMidPlayEndsAtOnceWithOnPlayedAndNoMoreBufferEvents) {
    const Bytes sound = Pattern(10 * BufferBytes);
    Play(sound);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sim->PlayOneBuffer());
        HandlePosts();
    }
    ASSERT_EQ(buffersPlayed, 2);
    audio->SetErrorMsg("an earlier failure");
    player().Stop();
    EXPECT_EQ(played, 1);
    EXPECT_EQ(buffersPlayed, 2);
    EXPECT_EQ(audio->ErrorMsg(), "");
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_FALSE(sim->OutputOpen());
    EXPECT_EQ(sim->Played(), FirstBytes(sound, 2 * BufferBytes));
}

// All of the sound has been read: the buffers the reset hands back count as
// played, and the last of them requests the close.
TEST_F(PlayDataTest, StopWhileTheLastBuffersPlayCountsThemAsPlayed) {
    Play(Pattern(3 * BufferBytes));
    player().Stop();
    EXPECT_EQ(buffersPlayed, 2);
    EXPECT_EQ(played, 1);
    EXPECT_FALSE(player().DeviceOpen());
}

TEST_F(PlayDataTest, StopWhileClosedSaysSo) {
    player().Stop();
    EXPECT_EQ(audio->ErrorMsg(), "Player already closed");
    Play(Pattern(600));
    PlayToEnd();
    audio->SetErrorMsg({});
    player().Stop();
    EXPECT_EQ(audio->ErrorMsg(), "Player already closed");
    EXPECT_EQ(played, 1);
}

TEST_F(PlayDataTest, StopClosesADeviceWithNothingQueued) {
    auto empty = StreamOf({});
    player().PlayData(empty.get(), nullptr, 0);
    ASSERT_TRUE(player().DeviceOpen());
    player().Stop();
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_FALSE(sim->OutputOpen());
    EXPECT_EQ(played, 1);
}

struct CloseFailure {
    sim::Op op;
    const char* message;
};

TEST_F(PlayDataTest, FailedCloseLeavesTheDeviceOpenUntilStop) {
    const CloseFailure cases[] = {
        {sim::Op::WaveOutUnprepare, "Error unpreparing header for playing: "},
        {sim::Op::WaveOutClose, "Error closing output device: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        played = 0;
        sim->FailNext(c.op, mm::MMSYSERR_ERROR);
        Play(Pattern(600));
        PlayToEnd();
        EXPECT_TRUE(player().DeviceOpen());
        EXPECT_EQ(played, 0);
        EXPECT_EQ(audio->ErrorMsg(), c.message + DriverText(mm::MMSYSERR_ERROR));
        player().Stop();
        EXPECT_FALSE(player().DeviceOpen());
        EXPECT_EQ(played, 1);
    }
}

TEST_F(PlayDataTest, PlayAfterAFailedCloseEndsWithTheClose) {
    const Bytes first = Pattern(600, 1);
    const Bytes second = Pattern(2 * BufferBytes + 10, 60);
    sim->FailNext(sim::Op::WaveOutClose, mm::MMSYSERR_ERROR);
    Play(first);
    PlayToEnd();
    ASSERT_TRUE(player().DeviceOpen());
    Play(second);
    PlayToEnd();
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_EQ(played, 1);
    EXPECT_EQ(buffersPlayed, 2);
    EXPECT_EQ(sim->Played(), Joined(first, second));
}

// The last buffer's return has posted the close: the new play carries it out at once and opens
// anew, and the message, handled afterwards, leaves the new play alone.
TEST_F(PlayDataTest, PlayRequestedWhileACloseIsOnItsWayClosesAtOnceAndOpensAnew) {
    const Bytes first = Pattern(600, 1);
    const Bytes second = Pattern(1500, 50);
    Play(first);
    ASSERT_TRUE(sim->PlayOneBuffer());
    ASSERT_TRUE(player().DeviceOpen());
    Play(second);
    EXPECT_EQ(played, 1);
    EXPECT_TRUE(player().DeviceOpen());
    PlayToEnd();
    EXPECT_EQ(played, 2);
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_EQ(sim->Played(), Joined(first, second));
    EXPECT_EQ(audio->ErrorMsg(), "");
}

// All four buffers come back before any feed runs, so the fourth looks like
// the last one and requests the close; the feeds queued behind it take that
// back and the play goes on to its real end.
TEST_F(PlayDataTest, FeedsFallingBehindTheWholeRingStillPlayEverythingAndClose) {
    const Bytes sound = Pattern(9 * BufferBytes + 100);
    Play(sound);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(sim->PlayOneBuffer());
    }
    PlayToEnd();
    EXPECT_EQ(sim->Played(), sound);
    EXPECT_EQ(played, 1);
    EXPECT_FALSE(player().DeviceOpen());
    // Ten buffers: an event for each but the last, also for the one whose close
    // was taken back.
    EXPECT_EQ(buffersPlayed, 9);
}

TEST_F(PlayDataTest, BufferTheDriverRefusesIsSkippedAndPlaybackGoesOn) {
    for (const sim::Op op : {sim::Op::WaveOutPrepare, sim::Op::WaveOutWrite}) {
        SCOPED_TRACE(static_cast<int>(op));
        sim->ClearPlayed();
        played = 0;
        const Bytes sound = Pattern(6 * BufferBytes);
        sim->FailNext(op, mm::MMSYSERR_NOMEM, 1);
        Play(sound);
        PlayToEnd();
        Bytes expected = FirstBytes(sound, BufferBytes);
        expected.insert(expected.end(), sound.begin() + 2 * BufferBytes, sound.end());
        EXPECT_EQ(sim->Played(), expected);
        EXPECT_EQ(audio->ErrorMsg(), " " + DriverText(mm::MMSYSERR_NOMEM));
        EXPECT_EQ(played, 1);
        EXPECT_FALSE(player().DeviceOpen());
    }
}

TEST_F(PlayDataTest, PlayWithNoBufferQueuedEndsWithOnPlayed) {
    sim->FailNext(sim::Op::WaveOutWrite, mm::MMSYSERR_NOMEM);
    Play(Pattern(BufferBytes));
    HandlePosts();
    EXPECT_EQ(played, 1);
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_TRUE(sim->Played().empty());
}

TEST_F(PlayDataTest, OpenFailureIsReportedAndLeavesNoSpoolFile) {
    sim->FailNext(sim::Op::WaveOutOpen, mm::MMSYSERR_ALLOCATED);
    Play(Pattern(600));
    EXPECT_EQ(audio->ErrorMsg(),
              "Could not open the output device for playing: Device or resource busy");
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_FALSE(SpoolExists());
    Play(Pattern(600));
    PlayToEnd();
    EXPECT_EQ(played, 1);
}

// The first buffer back requests the close; it fails while the others are
// still out, and the next Stop closes the device.
TEST_F(PlayDataTest, FailedResetIsReportedAndTheNextStopCloses) {
    const Bytes sound = Pattern(6 * BufferBytes);
    Play(sound);
    sim->FailNext(sim::Op::WaveOutReset, mm::MMSYSERR_ERROR);
    player().Stop();
    EXPECT_EQ(audio->ErrorMsg(), "Error in waveOutReset");
    EXPECT_TRUE(player().DeviceOpen());
    PlayToEnd();
    EXPECT_EQ(buffersPlayed, 0);
    EXPECT_EQ(sim->Played(), FirstBytes(sound, 4 * BufferBytes));
    player().Stop();
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_EQ(played, 1);
}

TEST_F(PlayDataTest, StopOfADeviceThatDoesNotAnswerEndsThePlayAllTheSame) {
    const Bytes sound = Pattern(6 * BufferBytes);
    for (const sim::Op stuck : {sim::Op::WaveOutReset, sim::Op::WaveOutClose}) {
        SCOPED_TRACE(static_cast<int>(stuck));
        played = 0;
        Play(sound);
        ASSERT_TRUE(sim->PlayOneBuffer());
        sim->HoldNext(stuck);
        player().Stop();
        EXPECT_EQ(audio->ErrorMsg(), "Playing stopped: " + DriverText(mm::WAVERR_ABANDONED));
        EXPECT_FALSE(player().DeviceOpen());
        EXPECT_EQ(played, 1);

        sim->ReleaseHeld();
        ASSERT_TRUE(testing::PumpUntil([&] { return !sim->OutputOpen(); }));
    }
    played = 0;
    sim->ClearPlayed();
    Play(sound);
    PlayToEnd();
    EXPECT_EQ(played, 1);
    EXPECT_EQ(sim->Played(), sound) << "the next play plays all";
}

TEST_F(PlayDataTest, SpoolFileThatCannotBeCreatedPropagatesAndEndsThePlay) {
    std::filesystem::create_directory("PLAY.TMP");
    EXPECT_THROW(Play(Pattern(600)), platform::EFCreateError);
    HandlePosts();
    EXPECT_FALSE(player().DeviceOpen());
    EXPECT_EQ(played, 1);
}

// The device's own thread hands buffers back while the UI thread feeds:
// often before waveOutWrite has returned.
TEST_F(PlayDataTest, DeviceThatPlaysByItselfGetsEverySoundInOrder) {
    sim->SetClock(sim::Clock::AsFastAsBuffersReturn);
    const Bytes first = Pattern(10 * BufferBytes + 10, 1);
    const Bytes second = Pattern(3 * BufferBytes, 90);
    Play(first, 1);
    Play(second);
    ASSERT_TRUE(testing::PumpUntil([&] { return played != 0; }));
    // The loop pass replays the whole spool file, the appended sound too.
    const Bytes spooled = Joined(first, second);
    EXPECT_EQ(sim->Played(), Joined(spooled, spooled));
    // Fourteen buffers a pass (the last of each short); an event for every one
    // but the last, however often the ring ran empty before a feed.
    EXPECT_EQ(buffersPlayed, 27);
    EXPECT_EQ(audio->ErrorMsg(), "");
    EXPECT_FALSE(player().DeviceOpen());
}

TEST_F(PlayDataTest, StopEndsADeviceThatPlaysByItself) {
    sim->SetClock(sim::Clock::AsFastAsBuffersReturn);
    const Bytes sound = Pattern(200 * BufferBytes);
    Play(sound);
    ASSERT_TRUE(testing::PumpUntil([&] { return buffersPlayed >= 3; }));
    player().Stop();
    EXPECT_EQ(played, 1);
    EXPECT_FALSE(player().DeviceOpen());
    const int afterStop = buffersPlayed;
    const Bytes heard = sim->Played();
    ASSERT_LE(heard.size(), sound.size());
    EXPECT_EQ(heard, FirstBytes(sound, heard.size()));
    HandlePosts();
    EXPECT_EQ(buffersPlayed, afterStop);
}

TEST_F(PlayDataTest, VolumeIsLeftInTheLowWordAndRightInTheHigh) {
    player().SetVolume(1000, 2000);
    EXPECT_EQ(sim->Volume(), 2000u * 65536u + 1000u);
    std::uint16_t left = 0;
    std::uint16_t right = 0;
    player().GetVolume(left, right);
    EXPECT_EQ(left, 1000);
    EXPECT_EQ(right, 2000);
    sim->SetVolume(0x1234ABCDu);
    player().GetVolume(left, right);
    EXPECT_EQ(left, 0xABCD);
    EXPECT_EQ(right, 0x1234);
}

TEST_F(PlayDataTest, VolumeFailureGivesABlankAndTheDriverText) {
    const std::string expected = " " + DriverText(mm::MMSYSERR_NOTSUPPORTED);
    sim->FailNext(sim::Op::WaveOutSetVolume, mm::MMSYSERR_NOTSUPPORTED);
    player().SetVolume(1, 2);
    EXPECT_EQ(audio->ErrorMsg(), expected);
    EXPECT_EQ(sim->Volume(), 0xFFFFFFFFu);

    audio->SetErrorMsg({});
    sim->FailNext(sim::Op::WaveOutGetVolume, mm::MMSYSERR_NOTSUPPORTED);
    std::uint16_t left = 7;
    std::uint16_t right = 7;
    player().GetVolume(left, right);
    EXPECT_EQ(audio->ErrorMsg(), expected);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

}  // namespace
}  // namespace kolebnik::audio
