// The device capability report: the device check, the capability text, the
// volume probe and the duplex probe with what it leaves behind.

#include <optional>

#include "tests/audio/AudioTestSupport.h"

namespace kolebnik::audio {
namespace {

using testing::SimAudioTest;

// Together these bits bring out every rate, channel and width piece the report can name. Each adds
// something: 1M08 alone accounts for 11.025, Mono and 8, then come Stereo, 16, 22.05 and 44.1 in
// turn. Dropping one changes the text expected in the last case of
// CapabilityTextJoinsItsPiecesAsTheyAre.
constexpr mm::DWORD AllTestedFormats = mm::WAVE_FORMAT_1M08 | mm::WAVE_FORMAT_1S08 |
                                       mm::WAVE_FORMAT_1M16 | mm::WAVE_FORMAT_2M08 |
                                       mm::WAVE_FORMAT_4M08;

// Packs a volume as the driver holds it, left in the low word: Volume(1000, 2000) is 2000 * 65536
// + 1000 = 131073000.
mm::DWORD Volume(std::uint16_t left, std::uint16_t right) {
    // The right value is widened to an unsigned DWORD first; as a plain uint16_t it would be
    // promoted to int, and 0x8000 or more shifted by 16 would not fit there.
    return mm::DWORD{right} << 16 | left;
}

class QueryTest : public SimAudioTest {
  protected:
    QueryTest() {
        audio->OnPlayed = [this] { ++played; };
    }
    // The close a query posts may still be pending: the component, whose
    // destruction handles it, goes while the handler's fixture exists.
    ~QueryTest() override { audio.reset(); }

    // Replaces the simulated device's capability record; fields not set here stay zero.
    void UseCaps(mm::DWORD formats, mm::DWORD support) {
        mm::WAVEOUTCAPSA caps{};
        // Ten characters: the nine of the name and its terminating zero.
        std::copy_n("Test Card", 10, caps.szPname);
        caps.dwFormats = formats;
        caps.dwSupport = support;
        sim->SetOutCaps(caps);
    }

    bool Query() { return audio->Query(name, caps); }

    // Both strings start with stale text, so a test can tell a query that empties them from one
    // that leaves them alone.
    std::string name = "old name";
    std::string caps = "old caps";
    // Counts OnPlayed calls, which shows whether a close really ended an open player.
    int played = 0;
};

TEST_F(QueryTest, FullCapabilities) {
    sim->SetVolume(Volume(1000, 2000));
    ASSERT_TRUE(Query());
    EXPECT_EQ(name, "Sim Wave Device");
    EXPECT_EQ(caps,
              "Full-duplex support, 11.025/22.05/44.1 kHz, Mono/Stereo, 8/16-bit, Playback "
              "Controls: Separate L/R Volume");
    EXPECT_EQ(sim->Volume(), Volume(1000, 2000)) << "the volume found is put back";
}

// A device number has to exist among the inputs and the outputs alike: id 1 fails with three
// inputs and one output, and passes with two of each. The id -1, the wave mapper, passes as well.
TEST_F(QueryTest, DeviceNumberBeyondEitherDirectionHasNoDevice) {
    struct Case {
        mm::UINT inputs, outputs;
        std::int32_t id;
        bool result;
    };
    const Case cases[] = {{1, 1, 1, false}, {3, 1, 1, false}, {1, 3, 1, false},
                          {2, 2, 1, true},  {1, 1, -1, true}, {1, 1, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.inputs << " in, " << c.outputs << " out, id " << c.id);
        sim->SetDeviceCounts(c.inputs, c.outputs);
        audio->SetAudioDeviceID(c.id);
        // Error, name and text are reset so that nothing left by the previous case can satisfy the
        // checks.
        audio->SetErrorMsg({});
        name = "old name";
        caps = "old caps";
        EXPECT_EQ(Query(), c.result);
        if (!c.result) {
            EXPECT_EQ(audio->ErrorMsg(), "No waveform device available");
            EXPECT_EQ(name, "");
            EXPECT_EQ(caps, "");
        }
        // A successful query leaves a close in the message queue; it is handled here so that it
        // cannot run into the next case's query.
        HandlePosts();
    }
}

TEST_F(QueryTest, UnreadableCapabilityRecordGivesTheDriverText) {
    sim->FailNext(sim::Op::WaveOutCaps, sim::SimDriver::SIMERR_FAULT);
    EXPECT_FALSE(Query());
    EXPECT_EQ(audio->ErrorMsg(), std::string(" ") + sim->ErrorText(sim::SimDriver::SIMERR_FAULT));
    EXPECT_EQ(name, "");
    EXPECT_EQ(caps, "");
    EXPECT_FALSE(sim->OutputOpen());
}

// The separators belong to the pieces and are not adjusted when a neighbour is absent. With 4M08
// and 1M16 alone the text has "/44.1" and "/16-bit" with nothing before the slashes, and no Mono,
// although both are mono formats. Likewise ", Pitch" keeps its comma when no volume control
// precedes it.
TEST_F(QueryTest, CapabilityTextJoinsItsPiecesAsTheyAre) {
    struct Case {
        mm::DWORD formats, support;
        const char* text;  // after the duplex prefix
    };
    const Case cases[] = {
        {mm::WAVE_FORMAT_4M08 | mm::WAVE_FORMAT_1M16, 0, "/44.1 kHz, /16-bit, Playback Controls: "},
        {mm::WAVE_FORMAT_1S08, mm::WAVECAPS_VOLUME, " kHz, /Stereo-bit, Playback Controls: Volume"},
        {mm::WAVE_FORMAT_1M08 | mm::WAVE_FORMAT_2M08, mm::WAVECAPS_VOLUME | mm::WAVECAPS_LRVOLUME,
         "11.025/22.05 kHz, Mono, 8-bit, Playback Controls: Separate L/R Volume"},
        {AllTestedFormats, mm::WAVECAPS_PITCH | mm::WAVECAPS_PLAYBACKRATE | mm::WAVECAPS_SYNC,
         "11.025/22.05/44.1 kHz, Mono/Stereo, 8/16-bit, Playback Controls: , Pitch, Rate, "
         "Synchronous Device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UseCaps(c.formats, c.support);
        ASSERT_TRUE(Query());
        EXPECT_EQ(name, "Test Card");
        EXPECT_EQ(caps, std::string("Full-duplex support, ") + c.text);
        HandlePosts();
    }
}

// The probe writes (value + 10) % 65535 for each side: 65530 gives 65540 % 65535 = 5, 65525 gives
// exactly 65535 and so 0, and 65535 gives 10, the same as 0 does.
TEST_F(QueryTest, VolumeProbeStepsByTenModulo65535) {
    struct Case {
        std::uint16_t left, right, probeLeft, probeRight;
    };
    const Case cases[] = {{65530, 65525, 5, 0}, {0, 65535, 10, 10}, {100, 200, 110, 210}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << "/" << c.right);
        sim->SetVolume(Volume(c.left, c.right));
        // The write that restores the volume fails, so the probe's own write
        // stays visible.
        sim->FailNext(sim::Op::WaveOutSetVolume, sim::SimDriver::SIMERR_FAULT, 1);
        ASSERT_TRUE(Query());
        EXPECT_EQ(sim->Volume(), Volume(c.probeLeft, c.probeRight));
        EXPECT_EQ(caps.find("not controllable"), std::string::npos) << caps;
        HandlePosts();
    }
}

// The probe counts the volume as controllable only if the value written can be read back. From
// 1000 it tries 1010, which a device moving in steps of 100 does not take; a refused write leaves
// 1000 in place. Neither makes the query itself fail.
TEST_F(QueryTest, VolumeThatDoesNotFollowIsNotControllable) {
    struct Case {
        const char* what;
        std::uint16_t step;
        std::optional<sim::Op> fault;
    };
    const Case cases[] = {{"coarse steps", 100, std::nullopt},
                          {"write refused", 1, sim::Op::WaveOutSetVolume}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim->SetVolume(Volume(1000, 1000));
        // Set in every case, since the step would otherwise carry over from the coarse one.
        sim->SetVolumeStep(c.step);
        if (c.fault) {
            // With no calls let through first, the fault hits the probe's own write, not the one
            // that restores the volume.
            sim->FailNext(*c.fault, sim::SimDriver::SIMERR_FAULT);
        }
        ASSERT_TRUE(Query());
        EXPECT_EQ(caps,
                  "Full-duplex support, 11.025/22.05/44.1 kHz, Mono/Stereo, 8/16-bit, Playback "
                  "Controls: Separate L/R Volume (not controllable with this DeviceID driver)");
        EXPECT_EQ(sim->Volume(), Volume(1000, 1000));
        HandlePosts();
    }
}

// One direction failing to open is enough for half duplex, yet the query still succeeds and
// reports the rest.
TEST_F(QueryTest, DeviceThatCannotOpenBothIsHalfDuplex) {
    for (const sim::Op op : {sim::Op::WaveOutOpen, sim::Op::WaveInOpen}) {
        SCOPED_TRACE(static_cast<int>(op));
        sim->FailNext(op, sim::SimDriver::SIMERR_FAULT);
        ASSERT_TRUE(Query());
        // rfind with position 0 matches only at the start of the text, so this is a prefix check.
        EXPECT_EQ(caps.rfind("Half-duplex support, 11.025/22.05/44.1 kHz", 0), 0u) << caps;
        // If only the input failed, the output was opened by the probe and stays so until the
        // posted close runs.
        HandlePosts();
        EXPECT_FALSE(sim->InputOpen());
        EXPECT_FALSE(sim->OutputOpen());
    }
}

// The two directions end differently: the recorder, even one already recording, is closed before
// Query returns, while the player stays open until the message loop runs. OnPlayed therefore comes
// from HandlePosts and not from Query.
TEST_F(QueryTest, RecorderIsClosedAndThePostedCloseEndsThePlayer) {
    UseFormat(TBPS::_16, TChannels::Stereo, 100);
    int blocks = 0;
    audio->OnRecord = [&](const TRecordedBlock&) { ++blocks; };
    ASSERT_TRUE(audio->Recorder().Start());
    ASSERT_TRUE(sim->CaptureBlock());
    HandlePosts();
    ASSERT_EQ(blocks, 1);

    ASSERT_TRUE(Query());
    EXPECT_EQ(caps.rfind("Full-duplex support, ", 0), 0u) << caps;
    EXPECT_FALSE(audio->Recorder().DeviceOpen());
    EXPECT_FALSE(sim->InputOpen());
    EXPECT_FALSE(audio->Recorder().Paused());
    EXPECT_EQ(blocks, 1) << "no block while the recorder was probed";
    EXPECT_TRUE(audio->Player().DeviceOpen()) << "closed only by the posted message";
    EXPECT_EQ(played, 0);

    HandlePosts();
    EXPECT_FALSE(audio->Player().DeviceOpen());
    EXPECT_FALSE(sim->OutputOpen());
    EXPECT_EQ(played, 1);
}

// The close is posted even when the player never opened. Handling it then reports the closed
// player as an error and raises no OnPlayed, as nothing was ended.
TEST_F(QueryTest, PostedCloseAfterAFailedPlayerOpenFindsItClosed) {
    sim->FailNext(sim::Op::WaveOutOpen, sim::SimDriver::SIMERR_FAULT);
    ASSERT_TRUE(Query());
    HandlePosts();
    EXPECT_EQ(audio->ErrorMsg(), "Player already closed");
    EXPECT_EQ(played, 0);
}

}  // namespace
}  // namespace kolebnik::audio
