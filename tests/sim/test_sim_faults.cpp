// The faults the simulated driver injects: one call fails with its code and the next
// succeeds, a fault waits for the calls it is to skip, refused opens and closes change nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/sim/SimTestSupport.h"

namespace kolebnik::sim {
namespace {

using namespace testing;

// Opens one device of each kind and prepares a header for both directions without queuing it. That
// is the state from which the rows of the fault table can make their calls, and the input is left
// stopped so that a refused start can be seen.
struct FaultFixture : SimTest {
    void SetUp() override {
        OpenInput(Format(1, 16, 8000), {}, false);
        // The header pointers lead into the fixture's containers. No row of the table adds another
        // buffer afterwards, so they stay good for the whole test.
        inHeader = &inBuffers.emplace_back(8).header;
        ASSERT_EQ(mm::waveInPrepareHeader(in, inHeader, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
        OpenOutput(Format(1, 16, 8000));
        outHeader = &outBuffers.emplace_back(8).header;
        ASSERT_EQ(mm::waveOutPrepareHeader(out, outHeader, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
        ASSERT_EQ(mm::mixerOpen(&mixer, 0, 0, 0, mm::CALLBACK_NULL), mm::MMSYSERR_NOERROR);
    }
    // A failed ASSERT leaves SetUp early, and the mixer is then still null. This destructor runs
    // before that of SimTest, so the mixer is closed while the base's members still exist.
    ~FaultFixture() override {
        if (mixer != nullptr) {
            mm::mixerClose(mixer);
        }
    }
    WAVEHDR* inHeader = nullptr;
    WAVEHDR* outHeader = nullptr;
    mm::HMIXER mixer = nullptr;
};

// One row of the fault table. The op has to name the driver operation that call reaches, and call
// must be repeatable, as it runs once to be refused and once more to succeed. Rows without a state
// worth checking leave unchanged at its default, which does nothing.
struct FaultCase {
    const char* name;
    Op op;
    std::function<MMRESULT(FaultFixture&)> call;
    // What must still hold after the refused call: it did nothing else.
    std::function<void(FaultFixture&)> unchanged = [](FaultFixture&) {};
};

class FaultTest : public FaultFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, OneCallFailsWithTheCodeAndTheNextSucceeds) {
    const FaultCase& c = GetParam();
    // Arming comes after SetUp, so the opens and prepares there cannot use up the fault. The first
    // call spends it, and the second, identical call shows that it lasted for one call and that
    // the refusal left everything usable.
    sim->FailNext(c.op, kFault);
    EXPECT_EQ(c.call(*this), kFault);
    c.unchanged(*this);
    EXPECT_EQ(c.call(*this), mm::MMSYSERR_NOERROR);
}

// Reads or writes both channels of control 1, so two rows can share one request. The values differ
// from the control's default, which makes a write that slipped through visible. A read overwrites
// the local array, and its result is dropped.
MMRESULT Details(FaultFixture& f, bool set) {
    DWORD values[2] = {100, 200};
    mm::MIXERCONTROLDETAILS d{sizeof(mm::MIXERCONTROLDETAILS), 1, 2, 0, sizeof(DWORD), values};
    return set ? mm::mixerSetControlDetails(f.mixer, &d, 0)
               : mm::mixerGetControlDetailsA(f.mixer, &d, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, FaultTest,
    ::testing::Values(
        FaultCase{"WaveInPrepare", Op::WaveInPrepare,
                  [](FaultFixture& f) {
                      // SetUp has already prepared this header. Preparing it again still reaches
                      // the driver and succeeds, so the row needs no fresh header.
                      return mm::waveInPrepareHeader(f.in, f.inHeader, sizeof(WAVEHDR));
                  }},
        FaultCase{"WaveInUnprepare", Op::WaveInUnprepare,
                  [](FaultFixture& f) {
                      // After the refusal the header must still carry WHDR_PREPARED, or the client
                      // would take it for released. The second call then really unprepares it.
                      return mm::waveInUnprepareHeader(f.in, f.inHeader, sizeof(WAVEHDR));
                  },
                  [](FaultFixture& f) { EXPECT_NE(f.inHeader->dwFlags & mm::WHDR_PREPARED, 0u); }},
        FaultCase{
            "WaveInAddBuffer", Op::WaveInAddBuffer,
            [](FaultFixture& f) { return mm::waveInAddBuffer(f.in, f.inHeader, sizeof(WAVEHDR)); },
            [](FaultFixture& f) { EXPECT_EQ(f.inHeader->dwFlags & mm::WHDR_INQUEUE, 0u); }},
        FaultCase{"WaveInStart", Op::WaveInStart,
                  [](FaultFixture& f) { return mm::waveInStart(f.in); },
                  [](FaultFixture& f) { EXPECT_FALSE(f.sim->InputRunning()); }},
        FaultCase{"WaveInStop", Op::WaveInStop,
                  [](FaultFixture& f) {
                      // The input is started first so that a refused stop has something to leave
                      // running; on a stopped input the check could not tell a refusal from a
                      // success. The fault is armed for the stop alone, so the start goes through,
                      // and repeating it on a running input does no harm.
                      mm::waveInStart(f.in);
                      return mm::waveInStop(f.in);
                  },
                  [](FaultFixture& f) { EXPECT_TRUE(f.sim->InputRunning()); }},
        FaultCase{"WaveInReset", Op::WaveInReset,
                  [](FaultFixture& f) {
                      // As with the stop, the input must be running for the refused reset to show:
                      // InputRunning has to stay true.
                      mm::waveInStart(f.in);
                      return mm::waveInReset(f.in);
                  },
                  [](FaultFixture& f) { EXPECT_TRUE(f.sim->InputRunning()); }},
        FaultCase{"WaveInCaps", Op::WaveInCaps,
                  [](FaultFixture&) {
                      // Capabilities are asked for by device number, not by handle, and change
                      // nothing, so this row has no state to check.
                      mm::WAVEINCAPSA caps{};
                      return mm::waveInGetDevCapsA(0, &caps, sizeof(caps));
                  }},
        FaultCase{"WaveOutPrepare", Op::WaveOutPrepare,
                  [](FaultFixture& f) {
                      return mm::waveOutPrepareHeader(f.out, f.outHeader, sizeof(WAVEHDR));
                  }},
        FaultCase{"WaveOutUnprepare", Op::WaveOutUnprepare,
                  [](FaultFixture& f) {
                      return mm::waveOutUnprepareHeader(f.out, f.outHeader, sizeof(WAVEHDR));
                  }},
        FaultCase{
            "WaveOutWrite", Op::WaveOutWrite,
            [](FaultFixture& f) { return mm::waveOutWrite(f.out, f.outHeader, sizeof(WAVEHDR)); },
            [](FaultFixture& f) { EXPECT_FALSE(f.sim->PlayOneBuffer()) << "nothing was queued"; }},
        FaultCase{"WaveOutReset", Op::WaveOutReset,
                  [](FaultFixture& f) { return mm::waveOutReset(f.out); }},
        FaultCase{"WaveOutCaps", Op::WaveOutCaps,
                  [](FaultFixture&) {
                      mm::WAVEOUTCAPSA caps{};
                      return mm::waveOutGetDevCapsA(mm::WAVE_MAPPER, &caps, sizeof(caps));
                  }},
        FaultCase{"WaveOutGetVolume", Op::WaveOutGetVolume,
                  [](FaultFixture&) {
                      DWORD volume = 0;
                      return mm::waveOutGetVolume(mm::WaveOutDeviceAsHandle(-1), &volume);
                  }},
        FaultCase{"WaveOutSetVolume", Op::WaveOutSetVolume,
                  [](FaultFixture& f) { return mm::waveOutSetVolume(f.out, 0x10002000); },
                  [](FaultFixture& f) { EXPECT_EQ(f.sim->Volume(), 0xFFFFFFFFu); }},
        FaultCase{"MixerCaps", Op::MixerCaps,
                  [](FaultFixture&) {
                      mm::MIXERCAPSA caps{};
                      return mm::mixerGetDevCapsA(0, &caps, sizeof(caps));
                  }},
        FaultCase{"MixerGetLineInfo", Op::MixerGetLineInfo,
                  [](FaultFixture& f) {
                      mm::MIXERLINEA line{};
                      // The mixer API expects cbStruct to be filled in before the call. The zeroed
                      // dwDestination picks destination 0.
                      line.cbStruct = sizeof(line);
                      return mm::mixerGetLineInfoA(f.mixer, &line,
                                                   mm::MIXER_GETLINEINFOF_DESTINATION);
                  }},
        FaultCase{"MixerGetLineControls", Op::MixerGetLineControls,
                  [](FaultFixture& f) {
                      // The count has to match the line exactly, and destination 0 of the default
                      // mixer has two controls. With any other count the second call would fail
                      // for a reason of its own.
                      mm::MIXERCONTROLA controls[2]{};
                      mm::MIXERLINECONTROLSA request{sizeof(request),
                                                     SimMixer::LineId(0, std::nullopt),
                                                     0,
                                                     2,
                                                     sizeof(mm::MIXERCONTROLA),
                                                     controls};
                      return mm::mixerGetLineControlsA(f.mixer, &request,
                                                       mm::MIXER_GETLINECONTROLSF_ALL);
                  }},
        FaultCase{"MixerGetControlDetails", Op::MixerGetControlDetails,
                  [](FaultFixture& f) { return Details(f, false); }},
        FaultCase{"MixerSetControlDetails", Op::MixerSetControlDetails,
                  [](FaultFixture& f) { return Details(f, true); },
                  [](FaultFixture& f) {
                      // These are the default values of control 1. Had the refused write been
                      // stored, 100 and 200 would stand here.
                      EXPECT_EQ(f.sim->ControlValues(1), (std::vector<DWORD>{49151, 49151}));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, AFaultWaitsForTheCallsToSkip) {
    OpenInput(Format(1, 16, 8000), {}, false);
    // The last argument is the number of calls to let through: the first two prepares succeed, the
    // third gets MMSYSERR_NOMEM, and the fourth succeeds again as the fault is spent.
    sim->FailNext(Op::WaveInPrepare, mm::MMSYSERR_NOMEM, 2);
    EXPECT_EQ(AddInputBuffer(8), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(AddInputBuffer(8), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(AddInputBuffer(8), mm::MMSYSERR_NOMEM);
    // The refused buffer was never prepared or queued, so it can be dropped without unpreparing.
    // What remains in inBuffers is what the driver has accepted.
    inBuffers.pop_back();
    EXPECT_EQ(AddInputBuffer(8), mm::MMSYSERR_NOERROR);
}

TEST_F(SimTest, RefusedOpensAndClosesLeaveTheDevicesAsTheyWere) {
    // Two faults wait side by side, kept apart by operation: the input open takes its own code and
    // leaves the output's fault for waveOutOpen.
    sim->FailNext(Op::WaveInOpen, mm::MMSYSERR_ALLOCATED);
    sim->FailNext(Op::WaveOutOpen, kFault);
    const auto format = Format(2, 16, 48000);
    mm::HWAVEIN refusedIn = nullptr;
    mm::HWAVEOUT refusedOut = nullptr;
    EXPECT_EQ(mm::waveInOpen(&refusedIn, 0, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_ALLOCATED);
    EXPECT_EQ(mm::waveOutOpen(&refusedOut, 0, &format, 0, 0, mm::CALLBACK_NULL), kFault);
    EXPECT_FALSE(sim->InputOpen());
    EXPECT_FALSE(sim->OutputOpen());

    // Both faults are spent, so opening with the same format now works, which shows that the
    // refused opens claimed nothing.
    OpenInput(format, {});
    OpenOutput(format);
    sim->FailNext(Op::WaveInClose, kFault);
    sim->FailNext(Op::WaveOutClose, kFault);
    EXPECT_EQ(mm::waveInClose(in), kFault);
    EXPECT_EQ(mm::waveOutClose(out), kFault);
    // A refused close leaves the device open and its handle in use. The faults are used up here
    // too, so a later close can succeed.
    EXPECT_TRUE(sim->InputOpen());
    EXPECT_TRUE(sim->OutputOpen());

    sim->FailNext(Op::MixerOpen, kFault);
    mm::HMIXER mixer = nullptr;
    EXPECT_EQ(mm::mixerOpen(&mixer, 0, 0, 0, mm::CALLBACK_NULL), kFault);
}

// kFault lies outside the codes the system describes, so its text has to come from the driver.
TEST_F(SimTest, DriverCodesHaveTheirOwnText) {
    char text[mm::MAXERRORLENGTH];
    ASSERT_EQ(mm::waveInGetErrorTextA(kFault, text, sizeof(text)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "Simulated sound device fault (driver code 1)");
}

}  // namespace
}  // namespace kolebnik::sim
