// The component itself: construction, its setters, destruction and the
// shutdown query.

#include <vector>

#include "tests/audio/AudioPeer.h"
#include "tests/audio/AudioTestSupport.h"

namespace kolebnik::audio {
namespace {

using testing::ExpectFinished;
using testing::PumpUntil;
using testing::SimAudioTest;
using testing::TempFile;

// Checks what a new component holds, how its device setters reach the rings, the mixer and the
// driver, and what remains when it is destroyed or told that the session ends. The driver is
// installed before the component exists, so a test that needs other devices at construction drops
// the component, changes the driver and builds a new one. Posted messages have no effect until a
// test dispatches them. The live-file tests record blocks, end the recording by query or
// destruction, and then read the file back to compare its length and size fields.
class AudioComponentTest : public SimAudioTest {};

TEST_F(AudioComponentTest, ConstructionDefaults) {
    EXPECT_EQ(audio->AudioDeviceID(), -1);
    EXPECT_EQ(audio->MixerDeviceID(), 0);
    EXPECT_FALSE(audio->SeparateCtrls());
    EXPECT_EQ(audio->Version(), "4.1 (32bit)");
    EXPECT_EQ(audio->ErrorMsg(), "");
    // Construction already opens the mixer, while the recorder's device stays closed until it is
    // opened or started.
    EXPECT_TRUE(audio->Mixer().MixerOpen());
    const TRecorder& r = audio->Recorder();
    EXPECT_FALSE(r.SplitChannels());
    EXPECT_EQ(r.TrigLevel(), 0);
    EXPECT_FALSE(r.Triggered());
    EXPECT_FALSE(r.Paused());
    EXPECT_FALSE(r.ToFile());
    EXPECT_FALSE(r.DeviceOpen());
    EXPECT_NE(TAudioPeer::Window(r), 0u);
    EXPECT_NE(TAudioPeer::FeedWindow(audio->Player()), 0u);
    EXPECT_NE(TAudioPeer::CloseWindow(audio->Player()), 0u);
    EXPECT_NE(audio->Window(), 0u);
}

TEST_F(AudioComponentTest, RingsFollowTheDevicesPresent) {
    struct Case {
        mm::UINT inputs, outputs;
        bool recorderRing, playerRing;
    };
    // The recorder's ring needs an input device; the player's needs an output and the recorder's
    // ring as well. So {0, 1} leaves both without a format although an output is present.
    const Case cases[] = {
        {1, 1, true, true}, {0, 1, false, false}, {1, 0, true, false}, {0, 0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inputs << " in, " << c.outputs << " out");
        // The rings are allocated during construction, so the device counts must change while no
        // component exists.
        audio.reset();
        sim->SetDeviceCounts(c.inputs, c.outputs);
        audio = std::make_unique<TAudio>();
        EXPECT_EQ(audio->Recorder().WaveFormat() != nullptr, c.recorderRing);
        EXPECT_EQ(audio->Player().WaveFormat() != nullptr, c.playerRing);
    }
}

TEST_F(AudioComponentTest, FailedRingAllocationIsReadableAfterConstruction) {
    audio.reset();
    // With 0 the very first allocation fails, which is the recorder's format. The switch is static
    // and outlasts the component, so it is set back to -1 before anything else allocates.
    TAudioSettings::FailAllocationAfter(0);
    audio = std::make_unique<TAudio>();
    TAudioSettings::FailAllocationAfter(-1);
    EXPECT_EQ(audio->ErrorMsg(), "Not enough memory to allocate WaveFormat");
    EXPECT_EQ(audio->Player().WaveFormat(), nullptr) << "the player waits for the recorder's ring";
}

TEST_F(AudioComponentTest, VersionCannotBeChanged) {
    // The last text differs from the real version only by a trailing space.
    for (const char* text : {"", "5.0", "4.1 (32bit) "}) {
        audio->SetVersion(text);
        EXPECT_EQ(audio->Version(), "4.1 (32bit)");
    }
}

TEST_F(AudioComponentTest, AudioDeviceIdIsClampedAndReallocatesBothRings) {
    struct Case {
        std::int32_t value, stored;
        bool reallocates;
    };
    // 12 differs from the -1 held before, so it re-allocates although -1 is
    // stored again.
    const Case cases[] = {
        {12, -1, true}, {9, 9, true},    {9, 9, false}, {-5, -5, true},
        {10, -1, true}, {-1, -1, false}, {0, 0, true},
    };
    // The cases share one component, so each starts from the value the previous one stored: 9 is
    // new after -1 and re-allocates, the second 9 does not, and 10 arrives while -5 is held.
    // Values above 9 are stored as -1, while negative ones are kept as given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto recorderRing = audio->Recorder().RingSerial();
        const auto playerRing = audio->Player().RingSerial();
        audio->SetAudioDeviceID(c.value);
        EXPECT_EQ(audio->AudioDeviceID(), c.stored);
        EXPECT_EQ(audio->Recorder().RingSerial() != recorderRing, c.reallocates);
        EXPECT_EQ(audio->Player().RingSerial() != playerRing, c.reallocates);
        if (c.reallocates) {
            // A lower serial means an earlier allocation, compared across the two halves.
            EXPECT_LT(audio->Recorder().RingSerial(), audio->Player().RingSerial())
                << "the recorder's ring first";
        }
    }
}

TEST_F(AudioComponentTest, AudioDeviceIdReachesTheDriver) {
    // Three devices make 2 the highest valid index.
    sim->SetDeviceCounts(3, 3);
    audio->SetAudioDeviceID(2);
    ASSERT_TRUE(audio->Recorder().Open());
    EXPECT_EQ(sim->LastInputDeviceId(), 2);
    ASSERT_TRUE(audio->Recorder().Close());

    // The setter accepts -5 without complaint; the bad id shows only when the device is opened.
    audio->SetAudioDeviceID(-5);
    EXPECT_FALSE(audio->Recorder().Open());
    // Searching back from position 0 matches only at the start, so the text after the colon may be
    // anything.
    EXPECT_EQ(audio->ErrorMsg().rfind("Could not open the input device for recording: ", 0), 0u)
        << audio->ErrorMsg();
}

TEST_F(AudioComponentTest, MixerDeviceIdChangesTheMixerDevice) {
    sim->SetMixers({sim::SimMixer::Default(), sim::SimMixer::Default()});
    const auto handle = TAudioPeer::MixerHandle(audio->Mixer());
    audio->SetMixerDeviceID(0);
    EXPECT_EQ(TAudioPeer::MixerHandle(audio->Mixer()), handle) << "same value: no reload";

    audio->SetMixerDeviceID(1);
    EXPECT_EQ(audio->MixerDeviceID(), 1);
    EXPECT_TRUE(audio->Mixer().MixerOpen());

    // An id without a mixer is still stored, and the mixer is left closed.
    audio->SetMixerDeviceID(7);
    EXPECT_EQ(audio->MixerDeviceID(), 7);
    EXPECT_FALSE(audio->Mixer().MixerOpen());
}

TEST_F(AudioComponentTest, MixerDeviceIdStaysWhileRecording) {
    ASSERT_TRUE(audio->Recorder().Start());
    audio->SetMixerDeviceID(1);
    EXPECT_EQ(audio->MixerDeviceID(), 0);
    EXPECT_TRUE(audio->Mixer().MixerOpen());
}

// The component as its owner holds it: the shutdown query makes the owner
// drop it.
class ShutdownQueryTest : public SimAudioTest {
  protected:
    ShutdownQueryTest() {
        // Replaces the fixture's component, which has no owner callback, with one that has. The
        // callback destroys the component while its own message is being handled, so the component
        // must not touch itself after the call.
        audio = std::make_unique<TAudio>([this](TAudio* released) {
            ++releases;
            EXPECT_EQ(released, audio.get());
            audio.reset();
        });
    }

    int releases = 0;
};

TEST_F(ShutdownQueryTest, QueryRunsTheWholeDestructionOnceAndTellsTheOwner) {
    TempFile file("live");
    ASSERT_NO_FATAL_FAILURE(RecordToLiveFile(file.Path(), TBPS::_16, TChannels::Stereo, 100));
    ASSERT_TRUE(sim->CaptureBlock());
    // The handles are copied now because the component is gone by the time they are checked.
    const platform::HWND windows[] = {audio->Window(), TAudioPeer::Window(audio->Recorder()),
                                      TAudioPeer::FeedWindow(audio->Player()),
                                      TAudioPeer::CloseWindow(audio->Player()),
                                      TAudioPeer::MixerWindow(audio->Mixer())};

    // A second query behind the first finds the window gone.
    ASSERT_TRUE(platform::PostMessageA(audio->Window(), mm::WM_QUERYENDSESSION, 0, 0));
    ASSERT_TRUE(platform::PostMessageA(audio->Window(), mm::WM_QUERYENDSESSION, 0, 0));
    HandlePosts();

    EXPECT_EQ(releases, 1);
    EXPECT_EQ(audio, nullptr);
    EXPECT_FALSE(sim->InputOpen());
    for (platform::HWND window : windows) {
        // Posting fails for a window that no longer exists, which shows that each one was
        // destroyed.
        EXPECT_FALSE(platform::PostMessageA(window, 0, 0, 0)) << "window " << window << " left";
    }
    // One block of 100 stereo 16-bit frames: 100 * 2 * 2 = 400 bytes. Nothing was dispatched
    // between the capture and the queries, so the block must still reach the file.
    ExpectFinished(file.Bytes(), 400);
}

TEST_F(ShutdownQueryTest, OtherMessagesAreLeftAlone) {
    ASSERT_TRUE(platform::PostMessageA(audio->Window(), mm::WM_QUERYENDSESSION + 1, 0, 0));
    HandlePosts();
    EXPECT_EQ(releases, 0);
    ASSERT_NE(audio, nullptr);
}

TEST_F(AudioComponentTest, QueryWithoutOwnerStopsAndFinishesTheLiveFile) {
    TempFile file("live");
    ASSERT_NO_FATAL_FAILURE(RecordToLiveFile(file.Path(), TBPS::_8, TChannels::Mono, 100));
    ASSERT_TRUE(sim->CaptureBlock());
    ASSERT_TRUE(platform::PostMessageA(audio->Window(), mm::WM_QUERYENDSESSION, 0, 0));
    HandlePosts();

    EXPECT_FALSE(sim->InputOpen());
    EXPECT_FALSE(audio->Recorder().ToFile());
    // 100 mono 8-bit frames make 100 data bytes, so the file is 144 bytes long and its size fields
    // read 136 and 100.
    ExpectFinished(file.Bytes(), 100);
    // The component lives on and records again when asked.
    EXPECT_TRUE(audio->Recorder().Start());
}

TEST_F(AudioComponentTest, DestructionFinishesALiveFileAndClosesTheDevices) {
    TempFile file("live");
    ASSERT_NO_FATAL_FAILURE(RecordToLiveFile(file.Path(), TBPS::_16, TChannels::Stereo, 250));
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(sim->CaptureBlock());
        HandlePosts();
    }
    audio.reset();
    EXPECT_FALSE(sim->InputOpen());
    EXPECT_FALSE(sim->OutputOpen());
    // Each block is 250 frames of 4 bytes, and none of the three may be lost.
    ExpectFinished(file.Bytes(), 3 * 1000);
}

TEST_F(AudioComponentTest, DestructionRetriesAFailedClose) {
    ASSERT_TRUE(audio->Recorder().Start());
    // Only the next reset fails, so a second attempt during destruction can succeed.
    sim->FailNext(sim::Op::WaveInReset, sim::SimDriver::SIMERR_FAULT);
    audio.reset();
    EXPECT_FALSE(sim->InputOpen()) << "the ring would be freed under the driver";
}

// The driver's threads keep reaching the queued headers meanwhile: a ring
// freed under them shows in the sanitizer builds, a device left open here.
TEST_F(AudioComponentTest, DestructionLetsGoOfDevicesThatFailTwiceToClose) {
    // In real time the driver works on its own threads, so buffers are in use while the component
    // is destroyed.
    sim->SetClock(sim::Clock::RealTime);
    UseFormat(TBPS::_16, TChannels::Stereo, 250);
    ASSERT_TRUE(audio->Recorder().Start());
    platform::TMemoryStream sound;
    // 48000 frames of 4 bytes are one second of sound, long enough to be still playing at the
    // reset below.
    const std::vector<char> second(192000, 0x11);
    sound.Write(second.data(), static_cast<std::int64_t>(second.size()));
    audio->Player().PlayData(&sound, nullptr, 0);
    ASSERT_TRUE(audio->Player().DeviceOpen());

    sim->FailNext(sim::Op::WaveInReset, sim::SimDriver::SIMERR_FAULT);
    sim->FailNext(sim::Op::WaveInClose, sim::SimDriver::SIMERR_FAULT);
    sim->FailNext(sim::Op::WaveOutReset, sim::SimDriver::SIMERR_FAULT);
    sim->FailNext(sim::Op::WaveOutClose, sim::SimDriver::SIMERR_FAULT);
    audio.reset();

    // The devices may close after the destructor has returned, so their state is polled and not
    // checked at once.
    EXPECT_TRUE(PumpUntil([&] { return !sim->InputOpen() && !sim->OutputOpen(); }));
}

}  // namespace
}  // namespace kolebnik::audio
