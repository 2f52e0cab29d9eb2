// The format and buffer ring of the recorder and the player: sizes, the
// coupled setters, re-allocation and allocation failures.

#include <array>

#include "tests/audio/AudioPeer.h"
#include "tests/audio/AudioTestSupport.h"

namespace kolebnik::audio {
namespace {

using testing::SimAudioTest;

// The fixture adds accessors only; the component `audio` and the simulated driver `sim` come from
// SimAudioTest. Each accessor looks its half up again on every call, so it still works after a
// test has replaced `audio`.
class AudioSettingsTest : public SimAudioTest {
  protected:
    TRecorder& recorder() { return audio->Recorder(); }
    TPlayer& player() { return audio->Player(); }
    // Recorder first, then player. The pointers lead into the current component, so take them anew
    // instead of keeping them across a replacement of `audio`.
    std::array<TAudioSettings*, 2> halves() { return {&recorder(), &player()}; }
};

// The first four fields are settings and the last three are the values expected from them:
// blockAlign is channels times bytes per sample, bytesPerSecond is rate times blockAlign, and
// bufferSize is frames times blockAlign, kept in 16 bits. For 20000 frames of 16-bit stereo that
// is 80000 - 65536 = 14464.
struct SizeCase {
    TBPS bits;
    TChannels channels;
    std::uint32_t rate;
    std::uint16_t frames;
    std::uint16_t blockAlign;
    std::uint32_t bytesPerSecond;
    std::uint16_t bufferSize;
};

TEST_F(AudioSettingsTest, FormatRecordAndBufferSizeFollowTheSettings) {
    // The two rows with 10000 frames differ only in rate: the bytes per second double and the
    // buffer size stays 40000. The last row asks for no frames at all, which still has to give a
    // complete ring.
    const SizeCase cases[] = {
        {TBPS::_8, TChannels::Mono, 11025, 8192, 1, 11025, 8192},
        {TBPS::_16, TChannels::Stereo, 48000, 10000, 4, 192000, 40000},
        {TBPS::_16, TChannels::Stereo, 96000, 10000, 4, 384000, 40000},
        // 80000 bytes do not fit in 16 bits: the size wraps.
        {TBPS::_16, TChannels::Stereo, 48000, 20000, 4, 192000, 14464},
        {TBPS::_8, TChannels::Stereo, 22050, 300, 2, 44100, 600},
        {TBPS::_16, TChannels::Mono, 8000, 0, 2, 16000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        UseFormat(c.bits, c.channels, c.frames, c.rate);
        for (TAudioSettings* half : halves()) {
            // Asserted, not just expected, because the next line dereferences the format record,
            // which is null when no ring was allocated.
            ASSERT_TRUE(half->RingComplete());
            const mm::WAVEFORMATEX& f = *half->WaveFormat();
            EXPECT_EQ(f.wFormatTag, mm::WAVE_FORMAT_PCM);
            EXPECT_EQ(f.nChannels, c.channels == TChannels::Stereo ? 2 : 1);
            EXPECT_EQ(f.nSamplesPerSec, c.rate);
            EXPECT_EQ(f.nBlockAlign, c.blockAlign);
            EXPECT_EQ(f.nAvgBytesPerSec, c.bytesPerSecond);
            EXPECT_EQ(f.wBitsPerSample, c.bits == TBPS::_16 ? 16 : 8);
            // A plain PCM format has no extra bytes after the record.
            EXPECT_EQ(f.cbSize, 0);
            EXPECT_EQ(half->BufferSize(), c.bufferSize);
        }
    }
}

TEST_F(AudioSettingsTest, FreshComponentIsEightBitMonoWithFullRings) {
    for (TAudioSettings* half : halves()) {
        EXPECT_EQ(half->BitsPerSample(), TBPS::_8);
        EXPECT_EQ(half->Channels(), TChannels::Mono);
        EXPECT_EQ(half->SampleRate(), 11025);
        EXPECT_EQ(half->NoSamples(), 8192);
        // 8192 frames of one byte each.
        EXPECT_EQ(half->BufferSize(), 8192);
        EXPECT_TRUE(half->RingComplete());
        for (int i = 0; i < TAudioSettings::RingSize; ++i) {
            // Each header has to point at the buffer of its own slot, since the driver finds the
            // samples through lpData alone.
            EXPECT_EQ(TAudioPeer::Headers(*half)[i]->lpData, TAudioPeer::Buffers(*half)[i].get());
        }
    }
}

TEST_F(AudioSettingsTest, CoupledSetterChangesPlayerThenRecorder) {
    // Ring serials are compared between the two halves here, so a greater serial means a later
    // allocation no matter which half made it. That is how the tests see the order of the halves.
    const auto before = recorder().RingSerial();
    player().SetChannels(TChannels::Stereo);
    EXPECT_EQ(player().Channels(), TChannels::Stereo);
    EXPECT_EQ(recorder().Channels(), TChannels::Stereo);
    EXPECT_GT(player().RingSerial(), before);
    EXPECT_GT(recorder().RingSerial(), player().RingSerial());

    // The same through the recorder: the player still goes first.
    recorder().SetSampleRate(22050);
    EXPECT_EQ(player().SampleRate(), 22050);
    EXPECT_LT(player().RingSerial(), recorder().RingSerial());
}

TEST_F(AudioSettingsTest, SeparateSetterChangesOnlyItsObject) {
    // From here a setter changes only the half it is called on.
    audio->SetSeparateCtrls(true);
    const auto recorderRing = recorder().RingSerial();
    player().SetChannels(TChannels::Stereo);
    player().SetBitsPerSample(TBPS::_16);
    player().SetSampleRate(44100);
    EXPECT_EQ(player().Channels(), TChannels::Stereo);
    // 8192 frames of 16-bit stereo take 32768 bytes, which still fits in 16 bits without wrapping.
    EXPECT_EQ(player().BufferSize(), 8192 * 4);
    EXPECT_EQ(recorder().Channels(), TChannels::Mono);
    EXPECT_EQ(recorder().BitsPerSample(), TBPS::_8);
    EXPECT_EQ(recorder().SampleRate(), 11025);
    // The unchanged serial shows that the recorder's ring was not allocated again, which equal
    // settings alone would not prove.
    EXPECT_EQ(recorder().RingSerial(), recorderRing);
}

TEST_F(AudioSettingsTest, NoSamplesChangesBothAlsoWhenSeparate) {
    // Separate controls do not uncouple the frame count: it goes to both halves, player first.
    // Both are still 8-bit mono, so 1000 frames give 1000 bytes.
    audio->SetSeparateCtrls(true);
    recorder().SetNoSamples(1000);
    EXPECT_EQ(player().NoSamples(), 1000);
    EXPECT_EQ(player().BufferSize(), 1000);
    EXPECT_EQ(recorder().BufferSize(), 1000);
    EXPECT_LT(player().RingSerial(), recorder().RingSerial());
}

TEST_F(AudioSettingsTest, SameValueReallocatesNothing) {
    // Every value set below is the one a fresh component already has. Each allocation would raise
    // a serial, so equal serials prove that the setters returned early.
    const auto recorderRing = recorder().RingSerial();
    const auto playerRing = player().RingSerial();
    player().SetChannels(TChannels::Mono);
    player().SetBitsPerSample(TBPS::_8);
    recorder().SetSampleRate(11025);
    recorder().SetNoSamples(8192);
    EXPECT_EQ(recorder().RingSerial(), recorderRing);
    EXPECT_EQ(player().RingSerial(), playerRing);
}

TEST_F(AudioSettingsTest, ChannelsReappliesTheRecordersSplit) {
    UseFormat(TBPS::_16, TChannels::Stereo, 100);
    recorder().SetSplitChannels(true);
    ASSERT_TRUE(recorder().SplitChannels());
    // Splitting needs two channels, so the change to mono also switches it off.
    recorder().SetChannels(TChannels::Mono);
    EXPECT_FALSE(recorder().SplitChannels());

    // Mono with the switch set behind the setter's back: a player's Channels
    // with separate controls re-checks it without touching the recorder.
    audio->SetSeparateCtrls(true);
    // The peer writes the switch directly, because SetSplitChannels refuses it on a mono recorder,
    // as the end of this test shows.
    TAudioPeer::ForceSplitChannels(recorder(), true);
    const auto recorderRing = recorder().RingSerial();
    player().SetChannels(TChannels::Stereo);
    EXPECT_FALSE(recorder().SplitChannels());
    EXPECT_EQ(recorder().Channels(), TChannels::Mono);
    EXPECT_EQ(recorder().RingSerial(), recorderRing);

    recorder().SetSplitChannels(true);
    EXPECT_FALSE(recorder().SplitChannels()) << "a mono recorder does not split";
}

TEST_F(AudioSettingsTest, OpenDeviceKeepsItsFormatAndRing) {
    // While its device is open the recorder skips every change, and the setters still reach the
    // closed player.
    ASSERT_TRUE(recorder().Open());
    const auto recorderRing = recorder().RingSerial();
    // The address is kept as well as the serial: a driver goes on using the buffers it was given,
    // so they must not move while the device is open.
    char* buffer0 = TAudioPeer::Buffers(recorder())[0].get();

    player().SetChannels(TChannels::Stereo);
    recorder().SetNoSamples(100);
    audio->SetAudioDeviceID(0);
    EXPECT_EQ(player().Channels(), TChannels::Stereo);
    EXPECT_EQ(player().NoSamples(), 100);
    EXPECT_EQ(recorder().Channels(), TChannels::Mono);
    EXPECT_EQ(recorder().NoSamples(), 8192);
    EXPECT_EQ(recorder().RingSerial(), recorderRing);
    EXPECT_EQ(TAudioPeer::Buffers(recorder())[0].get(), buffer0);

    ASSERT_TRUE(recorder().Close());
    // The player goes back to mono first, so that the coupled call on the recorder has a change to
    // make in both halves.
    player().SetChannels(TChannels::Mono);
    recorder().SetChannels(TChannels::Stereo);
    EXPECT_EQ(recorder().Channels(), TChannels::Stereo);
    EXPECT_GT(recorder().RingSerial(), recorderRing);
}

TEST_F(AudioSettingsTest, FreeBuffersIsHarmlessWithoutARing) {
    recorder().FreeBuffers();
    EXPECT_EQ(recorder().WaveFormat(), nullptr);
    EXPECT_FALSE(recorder().RingComplete());
    // The second call finds every slot already empty and must leave it so.
    recorder().FreeBuffers();
    EXPECT_EQ(TAudioPeer::Buffers(recorder())[0], nullptr);
    EXPECT_EQ(TAudioPeer::Headers(recorder())[3], nullptr);
}

TEST_F(AudioSettingsTest, ResetHeadersFillsEveryHeader) {
    UseFormat(TBPS::_16, TChannels::Stereo, 50);
    // Arbitrary non-zero values stand in the fields, so that a field ResetHeaders passes over
    // would show.
    for (auto& header : TAudioPeer::Headers(recorder())) {
        header->dwBytesRecorded = 7;
        header->dwFlags = 3;
        header->dwUser = 9;
    }
    recorder().ResetHeaders();
    for (int i = 0; i < TAudioSettings::RingSize; ++i) {
        const mm::WAVEHDR& h = *TAudioPeer::Headers(recorder())[i];
        EXPECT_EQ(h.lpData, TAudioPeer::Buffers(recorder())[i].get());
        // 50 frames of 4 bytes.
        EXPECT_EQ(h.dwBufferLength, 200u);
        EXPECT_EQ(h.dwBytesRecorded, 0u);
        EXPECT_EQ(h.dwUser, 0u);
        EXPECT_EQ(h.dwFlags, 0u);
        EXPECT_EQ(h.dwLoops, 0u);
        EXPECT_EQ(h.lpNext, nullptr);
        EXPECT_EQ(h.reserved, 0u);
    }
}

// One failure point. With 10 successes the format record and three slots of three allocations are
// in place (1 + 3 * 3), so the eleventh, the header of slot 3, fails.
struct FailureCase {
    int successes;  // allocations before the failing one
    const char* message;
    bool formatSurvives;
};

TEST_F(AudioSettingsTest, AllocationFailureLeavesMessageAndPartialRing) {
    // Order: format record, then per slot header, buffer, half buffer.
    const FailureCase cases[] = {
        {0, "Not enough memory to allocate WaveFormat", false},
        {1, "Not enough memory to allocate WaveHeader", true},
        {2, "Not enough memory to allocate Wave Buffer", true},
        {3, "Not enough memory to allocate Wave Buffer", true},
        {10, "Not enough memory to allocate WaveHeader", true},  // slot 3's header
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.successes);
        // The ring is emptied first, so that AllocBuffers starts with the format record and the
        // count of successes means the same in each round.
        recorder().FreeBuffers();
        TAudioSettings::FailAllocationAfter(c.successes);
        EXPECT_FALSE(recorder().AllocBuffers());
        // -1 switches the failures off again, so that the allocation at the end of the round can
        // succeed.
        TAudioSettings::FailAllocationAfter(-1);
        EXPECT_EQ(audio->ErrorMsg(), c.message);
        // A failed AllocBuffers does not clear away what it had already got, so the format record
        // stays unless it was the allocation that failed.
        EXPECT_EQ(recorder().WaveFormat() != nullptr, c.formatSurvives);
        EXPECT_FALSE(recorder().RingComplete());

        EXPECT_FALSE(recorder().Open()) << "an incomplete ring is never given to the driver";
        // Open has to give up before it reaches the driver.
        EXPECT_FALSE(sim->InputOpen());

        // FreeBuffers has to cope with a ring filled only in part, after which a new allocation
        // starts from nothing.
        recorder().FreeBuffers();
        EXPECT_EQ(recorder().WaveFormat(), nullptr);
        EXPECT_TRUE(recorder().AllocBuffers());
        EXPECT_TRUE(recorder().RingComplete());
    }
}

TEST_F(AudioSettingsTest, SetterIgnoresAFailedAllocation) {
    // Zero makes the very next allocation fail. The player goes first, so its format record is
    // hit, and the recorder's allocations after it succeed.
    TAudioSettings::FailAllocationAfter(0);
    recorder().SetChannels(TChannels::Stereo);  // the player's allocation fails
    TAudioSettings::FailAllocationAfter(-1);
    EXPECT_EQ(audio->ErrorMsg(), "Not enough memory to allocate WaveFormat");
    // The setting is stored even though no ring could be made for it.
    EXPECT_EQ(player().Channels(), TChannels::Stereo);
    EXPECT_EQ(player().WaveFormat(), nullptr);
    EXPECT_EQ(recorder().Channels(), TChannels::Stereo);
    EXPECT_TRUE(recorder().RingComplete());
}

TEST_F(AudioSettingsTest, StoredValuesEndOnSixteenBitStereo) {
    ApplyMainWindowStoredValues(*audio);
    for (TAudioSettings* half : halves()) {
        EXPECT_EQ(half->BitsPerSample(), TBPS::_16);
        EXPECT_EQ(half->Channels(), TChannels::Stereo);
        EXPECT_EQ(half->SampleRate(), 48000);
        EXPECT_EQ(half->NoSamples(), 10000);
        EXPECT_EQ(half->BufferSize(), 40000);
        EXPECT_TRUE(half->RingComplete());
    }
    // The player's last allocation came before the recorder's, as with the single setters.
    EXPECT_LT(player().RingSerial(), recorder().RingSerial());
    EXPECT_TRUE(recorder().SplitChannels());
    EXPECT_EQ(recorder().TrigLevel(), 200);
    // Storing a trigger level does not by itself count as triggered.
    EXPECT_FALSE(recorder().Triggered());
    EXPECT_FALSE(audio->SeparateCtrls());
}

TEST_F(AudioSettingsTest, StoredValuesAllocateRingsWithoutDevices) {
    audio.reset();
    sim->SetDeviceCounts(0, 0);
    audio = std::make_unique<TAudio>();
    // Without devices the constructor allocates no ring, so the rings found below come from the
    // setters.
    ASSERT_EQ(audio->Recorder().WaveFormat(), nullptr);
    ApplyMainWindowStoredValues(*audio);
    EXPECT_TRUE(recorder().RingComplete());
    EXPECT_TRUE(player().RingComplete());
    EXPECT_EQ(recorder().BufferSize(), 40000);
}

}  // namespace
}  // namespace kolebnik::audio
