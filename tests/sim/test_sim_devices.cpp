// The simulated driver's devices: their counts and numbers, capabilities and volume, and
// what it plays one buffer at a time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/sim/SimTestSupport.h"

namespace kolebnik::sim {
namespace {

using namespace testing;

TEST_F(SimTest, DeviceCountsNumbersAndOneOpenDevicePerDirection) {
    // Two inputs and no output: WAVE_MAPPER needs a device to choose from, so the output open
    // below is refused, while the inputs accept device number 1.
    sim->SetDeviceCounts(2, 0);
    EXPECT_EQ(mm::waveInGetNumDevs(), 2u);
    EXPECT_EQ(mm::waveOutGetNumDevs(), 0u);
    const auto format = Format(1, 8, 11025);
    mm::HWAVEOUT noOut = nullptr;
    EXPECT_EQ(mm::waveOutOpen(&noOut, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_BADDEVICEID);

    mm::HWAVEIN first = nullptr;
    mm::HWAVEIN second = nullptr;
    ASSERT_EQ(mm::waveInOpen(&first, 1, &format, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->LastInputDeviceId(), 1);
    EXPECT_EQ(sim->LastInputFormat().nSamplesPerSec, 11025u);
    // Two inputs are counted, yet the second open is refused even through WAVE_MAPPER, because one
    // open input takes up the whole direction. Closing the first makes the same call succeed.
    EXPECT_EQ(mm::waveInOpen(&second, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_ALLOCATED);
    ASSERT_EQ(mm::waveInClose(first), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInOpen(&second, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_NOERROR);
    // WAVE_MAPPER reads back as -1, the number the client asked for and not that of a device
    // chosen for it.
    EXPECT_EQ(sim->LastInputDeviceId(), -1);
    EXPECT_EQ(mm::waveInClose(second), mm::MMSYSERR_NOERROR);
}

// Like ALSA's "default" while its server is down.
TEST_F(SimTest, WhileDisconnectedNoDeviceIsCounted) {
    sim->SetDeviceCounts(2, 3);
    sim->Disconnect();
    EXPECT_EQ(mm::waveInGetNumDevs(), 0u);
    EXPECT_EQ(mm::waveOutGetNumDevs(), 0u);
    EXPECT_EQ(mm::mixerGetNumDevs(), 0u);
    // Reconnecting brings back the counts set before the disconnect, so these were hidden and not
    // cleared.
    sim->Reconnect();
    EXPECT_EQ(mm::waveInGetNumDevs(), 2u);
    EXPECT_EQ(mm::waveOutGetNumDevs(), 3u);
    EXPECT_EQ(mm::mixerGetNumDevs(), 1u);
}

TEST_F(SimTest, CapabilityRecordsDefaultAndSet) {
    mm::WAVEOUTCAPSA outCaps{};
    mm::WAVEINCAPSA inCaps{};
    ASSERT_EQ(mm::waveOutGetDevCapsA(mm::WAVE_MAPPER, &outCaps, sizeof(outCaps)),
              mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInGetDevCapsA(0, &inCaps, sizeof(inCaps)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(outCaps.szPname, "Sim Wave Device");
    EXPECT_STREQ(inCaps.szPname, "Sim Wave Device");
    EXPECT_EQ(outCaps.dwFormats, 0xFFFu);
    EXPECT_EQ(outCaps.dwSupport, mm::WAVECAPS_VOLUME | mm::WAVECAPS_LRVOLUME);

    // The record just read is edited and handed back, so fields not touched here keep their
    // defaults. It is then read through device 0, whereas the defaults came through WAVE_MAPPER:
    // both numbers show the same record.
    outCaps.dwFormats = mm::WAVE_FORMAT_4M08 | mm::WAVE_FORMAT_1M16;
    outCaps.dwSupport = mm::WAVECAPS_PITCH;
    std::strcpy(outCaps.szPname, "Other");
    sim->SetOutCaps(outCaps);
    mm::WAVEOUTCAPSA again{};
    ASSERT_EQ(mm::waveOutGetDevCapsA(0, &again, sizeof(again)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(again.szPname, "Other");
    EXPECT_EQ(again.dwFormats, outCaps.dwFormats);
    EXPECT_EQ(again.dwSupport, mm::WAVECAPS_PITCH);
}

// Volumes pack two channels into one DWORD, left in the low word and right in the high word. A
// step is the distance between the levels the device can hold.
struct VolumeCase {
    std::uint16_t step;
    DWORD written;
    DWORD read;
};

class VolumeTest : public SimTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeTest, WritesRoundEachChannelDownToTheStep) {
    const VolumeCase& c = GetParam();
    sim->SetVolumeStep(c.step);
    // A device number takes the place of a handle here, so the volume can be set and read with no
    // output open.
    const mm::HWAVEOUT device = mm::WaveOutDeviceAsHandle(-1);
    ASSERT_EQ(mm::waveOutSetVolume(device, c.written), mm::MMSYSERR_NOERROR);
    DWORD volume = 0;
    ASSERT_EQ(mm::waveOutGetVolume(device, &volume), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(volume, c.read);
    EXPECT_EQ(sim->Volume(), c.read);
}

// Each half is rounded by itself: with step 4096, 0xFFFF falls to 15 * 4096 = 0xF000, and with
// step 1000, 2999 falls to 2000 while 3000 stays. A level below one step becomes 0, as 5 does with
// step 10. Step 0 must act like step 1 and leave the value alone.
INSTANTIATE_TEST_SUITE_P(Sim, VolumeTest,
                         ::testing::Values(VolumeCase{1, 0x12345678, 0x12345678},
                                           VolumeCase{0, 0x12345678, 0x12345678},
                                           VolumeCase{1000, 3000u << 16 | 2999, 3000u << 16 | 2000},
                                           VolumeCase{4096, 0xFFFFFFFF, 0xF000F000},
                                           VolumeCase{10, 5u << 16 | 15, 0u << 16 | 10}));

TEST_F(SimTest, PlayOneBufferPlaysAndReturnsOneHeaderAtATime) {
    OpenOutput(Format(1, 16, 8000));
    ASSERT_EQ(Write({'a', 'b', 'c', 'd'}), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(Write({'e', 'f'}), mm::MMSYSERR_NOERROR);
    // An empty header is queued like any other. A client waiting for it would hang if the driver
    // passed over it.
    ASSERT_EQ(Write({}), mm::MMSYSERR_NOERROR);

    ASSERT_TRUE(sim->PlayOneBuffer());
    EXPECT_EQ(played, std::vector<WAVEHDR*>{&outBuffers[0].header});
    EXPECT_EQ(sim->Played(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));

    // PlayAll returns the number of headers it played, not of bytes: "ef" and the empty one make
    // 2.
    EXPECT_EQ(sim->PlayAll(), 2u);
    EXPECT_EQ(played.size(), 3u) << "the empty header comes back too";
    EXPECT_EQ(sim->Played(), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
    EXPECT_FALSE(sim->PlayOneBuffer());
    EXPECT_NE(outBuffers[1].header.dwFlags & mm::WHDR_DONE, 0u);

    sim->ClearPlayed();
    EXPECT_TRUE(sim->Played().empty());
}

TEST_F(SimTest, ThePlayedRecordOutlivesTheDeviceAndCanBeTurnedOff) {
    OpenOutput(Format(1, 8, 8000));
    ASSERT_EQ(Write({1, 2}), mm::MMSYSERR_NOERROR);
    sim->PlayAll();
    // The record of played bytes belongs to the driver and not to the open device, so closing the
    // output leaves it readable.
    CloseOutput();
    EXPECT_FALSE(sim->OutputOpen());
    EXPECT_EQ(sim->Played(), (std::vector<std::uint8_t>{1, 2}));

    // Turning the record off keeps the bytes already in it and adds no more. Playback itself goes
    // on, so PlayAll still counts the header with the 3.
    sim->SetRecordPlayed(false);
    OpenOutput(Format(1, 8, 8000));
    ASSERT_EQ(Write({3}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->PlayAll(), 1u);
    EXPECT_EQ(sim->Played(), (std::vector<std::uint8_t>{1, 2}));
}

}  // namespace
}  // namespace kolebnik::sim
