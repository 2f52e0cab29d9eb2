// A simulated driver that does not answer: calls given up within the bound, devices let go
// with their headers and closed once the driver answers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/SimTestSupport.h"

namespace kolebnik::sim {
namespace {

using namespace testing;

// The default mixer's playback volume.
constexpr DWORD kMasterVolume = 1;

// A call that needs the driver's answer, made on an open mixer `h` where it needs one.
struct UnansweredCase {
    const char* name;
    // The driver call that `call` has to reach. With the wrong one held, `call` would be answered
    // and the case would fail.
    Op op;
    MMRESULT (*call)(mm::HMIXER h);
};

// Takes a handle it does not use, so that it fits the table's function pointer.
MMRESULT CountInputs(mm::HMIXER) {
    mm::UINT count = 0;
    return mm::CountDevices(mm::DeviceKind::WaveIn, &count);
}

MMRESULT InputCaps(mm::HMIXER) {
    mm::WAVEINCAPSA caps{};
    return mm::waveInGetDevCapsA(0, &caps, sizeof caps);
}

MMRESULT OutputCaps(mm::HMIXER) {
    mm::WAVEOUTCAPSA caps{};
    return mm::waveOutGetDevCapsA(0, &caps, sizeof caps);
}

MMRESULT MixerCaps(mm::HMIXER) {
    mm::MIXERCAPSA caps{};
    return mm::mixerGetDevCapsA(0, &caps, sizeof caps);
}

// Opens a handle of its own and leaves the test's mixer alone. The result is that of the open;
// there is something to close only if it succeeded.
MMRESULT OpenAndCloseMixer(mm::HMIXER) {
    mm::HMIXER h = nullptr;
    const MMRESULT result = mm::mixerOpen(&h, 0, 0, 0, mm::CALLBACK_NULL);
    if (result == mm::MMSYSERR_NOERROR) {
        mm::mixerClose(h);
    }
    return result;
}

// Reading and writing take the same arguments, so one body serves both, with the function passed
// in as `ask`.
MMRESULT ControlValue(mm::HMIXER h, MMRESULT (*ask)(mm::HMIXEROBJ, mm::MIXERCONTROLDETAILS*, DWORD),
                      DWORD flags) {
    // Written by the set, overwritten by the get. It lives on this stack frame, which is gone by
    // the time a held call is answered, so the late answer must not be written through this
    // pointer.
    DWORD value = 30000;
    // One channel, which in the mixer API stands for all the channels of the line together, and so
    // a single DWORD of details.
    mm::MIXERCONTROLDETAILS d{sizeof(d), kMasterVolume, 1, 0, sizeof(DWORD), &value};
    return ask(h, &d, flags);
}

MMRESULT ReadControl(mm::HMIXER h) {
    return ControlValue(h, &mm::mixerGetControlDetailsA, mm::MIXER_GETCONTROLDETAILSF_VALUE);
}

MMRESULT WriteControl(mm::HMIXER h) {
    return ControlValue(h, &mm::mixerSetControlDetails, mm::MIXER_SETCONTROLDETAILSF_VALUE);
}

MMRESULT ReadVolume(mm::HMIXER) {
    DWORD volume = 0;
    // A device number in place of a handle, -1 being the wave mapper, so that no output has to be
    // open for the volume to be asked.
    return mm::waveOutGetVolume(mm::WaveOutDeviceAsHandle(-1), &volume);
}

MMRESULT WriteVolume(mm::HMIXER) {
    // Left volume in the low word and right in the high one, 0x8000 of 0xFFFF each: half on both
    // sides.
    return mm::waveOutSetVolume(mm::WaveOutDeviceAsHandle(-1), 0x80008000u);
}

// Used twice: each row is a test case of its own, and the whole table is also the list of calls
// that must fail while that case is held. A new row joins both.
const UnansweredCase kUnansweredCases[] = {
    {"Count", Op::DeviceCount, &CountInputs},
    {"InputCaps", Op::WaveInCaps, &InputCaps},
    {"OutputCaps", Op::WaveOutCaps, &OutputCaps},
    {"MixerCaps", Op::MixerCaps, &MixerCaps},
    {"MixerOpen", Op::MixerOpen, &OpenAndCloseMixer},
    {"ControlRead", Op::MixerGetControlDetails, &ReadControl},
    {"ControlWrite", Op::MixerSetControlDetails, &WriteControl},
    {"VolumeRead", Op::WaveOutGetVolume, &ReadVolume},
    {"VolumeWrite", Op::WaveOutSetVolume, &WriteVolume},
};

class UnansweredTest : public SimMixerTest, public ::testing::WithParamInterface<UnansweredCase> {};

// One bound for the first call; while it still waits, every call that needs an answer fails at
// once without reaching the driver (which would answer: only one call is held); once the driver
// answers, so does every call again.
TEST_P(UnansweredTest, IsGivenUpAndTheDriverCountsAsNotRespondingUntilItAnswers) {
    Window window;
    const mm::HMIXER h = Open(window);
    sim->HoldNext(GetParam().op);
    EXPECT_EQ(GetParam().call(h), mm::MMSYSERR_NOTRESPONDING);
    EXPECT_EQ(sim->HeldCalls(), 1);
    // The list includes the held call itself: asked a second time, it has to fail too and not
    // queue up behind the first.
    for (const UnansweredCase& other : kUnansweredCases) {
        EXPECT_EQ(other.call(h), mm::MMSYSERR_NOTRESPONDING) << other.name;
    }
    EXPECT_EQ(sim->HeldCalls(), 1);

    sim->ReleaseHeld();
    // Releasing only lets the held call go on, and its answer arrives some time later, so the call
    // is repeated until it succeeds. Once one has succeeded the driver counts as answering, and
    // the calls below get no second try.
    EXPECT_TRUE(PumpUntil([&] { return GetParam().call(h) == mm::MMSYSERR_NOERROR; }));
    for (const UnansweredCase& other : kUnansweredCases) {
        EXPECT_EQ(other.call(h), mm::MMSYSERR_NOERROR) << other.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, UnansweredTest, ::testing::ValuesIn(kUnansweredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The late answer goes to the call's own copy: the caller's values, and the count it was given,
// stay what they were.
TEST_F(SimMixerTest, AGivenUpCallLeavesTheCallersDataAsItWas) {
    Window window;
    const mm::HMIXER h = Open(window);
    // The count is asked once while the driver still answers, so that there is a last answer to
    // fall back on. The change to 5 below is not asked for, which lets 3 and 5 tell a remembered
    // count from a fresh one.
    sim->SetDeviceCounts(3, 1);
    mm::UINT count = 0;
    ASSERT_EQ(mm::CountDevices(mm::DeviceKind::WaveIn, &count), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(count, 3u);
    sim->SetDeviceCounts(5, 1);

    sim->HoldNext(Op::MixerGetControlDetails);
    std::vector<DWORD> values{7, 7};
    EXPECT_EQ(Get(h, kMasterVolume, values), mm::MMSYSERR_NOTRESPONDING);
    // Not held itself: it fails because the mixer call above is still waiting.
    EXPECT_EQ(mm::CountDevices(mm::DeviceKind::WaveIn, &count), mm::MMSYSERR_NOTRESPONDING);
    EXPECT_EQ(count, 3u) << "the driver's last answer";
    // This function returns nothing but a number and cannot report an error, so it gives the last
    // known count.
    EXPECT_EQ(mm::waveInGetNumDevs(), 3u);

    sim->ReleaseHeld();
    // Waits until the held call has really finished. Otherwise the comparison of `values` at the
    // end could run before the late answer had a chance to touch them.
    EXPECT_TRUE(PumpUntil([&] { return sim->HeldCalls() == 0; }));
    EXPECT_TRUE(PumpUntil(
        [&] { return mm::CountDevices(mm::DeviceKind::WaveIn, &count) == mm::MMSYSERR_NOERROR; }));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(values, (std::vector<DWORD>{7, 7}));
}

// The handle is closed for the client at once; the device, still reporting changes until its
// close returns, reaches nobody.
TEST_F(SimMixerTest, AMixerCloseThatDoesNotAnswerClosesTheHandleAllTheSame) {
    Window window;
    const mm::HMIXER h = Open(window);
    // The test closes `h` itself, so the handle is dropped from the fixture's list first.
    handles.clear();
    sim->HoldNext(Op::MixerClose);
    EXPECT_EQ(mm::mixerClose(h), mm::MMSYSERR_NOTRESPONDING);
    // The first close reported a failure and yet used up the handle, so a client must not try it
    // again.
    EXPECT_EQ(mm::mixerClose(h), mm::MMSYSERR_INVALHANDLE);
    // The change has to succeed on the driver's side, where the mixer is still open. Otherwise an
    // empty list of changes would prove nothing.
    ASSERT_TRUE(sim->ChangeControl(kMasterVolume, {1000, 1000}));
    EXPECT_TRUE(Changes(window).empty());
    sim->ReleaseHeld();
    EXPECT_TRUE(PumpUntil([&] { return sim->HeldCalls() == 0; }));
}

// Which call of a device is held (reset or close); the other succeeds.
struct StuckCase {
    const char* name;
    bool atReset;
};

class StuckTest : public SimTest {
  protected:
    // The stuck call is given up: it comes back, as WAVERR_ABANDONED, while
    // the driver still holds it.
    template <typename Handle>
    void ExpectAbandoned(MMRESULT (*call)(Handle), Handle handle) {
        EXPECT_EQ(call(handle), mm::WAVERR_ABANDONED);
        // One call still held shows that the return came from giving up and not from an answer of
        // the driver.
        EXPECT_EQ(sim->HeldCalls(), 1);
    }
};

class StuckDeviceTest : public StuckTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(StuckDeviceTest, InputIsLetGoWithItsHeadersAndClosesOnceTheDriverAnswers) {
    // The two cases part at the held call. With the reset held, the handle is abandoned there, and
    // the later close succeeds at once; with the close held, the reset works as usual and the
    // close is what gets abandoned. Both end with an invalid handle and a stream the driver keeps
    // until it is released.
    const bool atReset = GetParam().atReset;
    OpenInput(Format(1, 16, 8000), {8, 8, 8});
    // Captures before the shutdown begins, so the count of three below also shows that a header
    // already delivered does not come back twice.
    ASSERT_TRUE(sim->CaptureBlock());
    sim->HoldNext(atReset ? Op::WaveInReset : Op::WaveInClose);
    if (atReset) {
        ExpectAbandoned(&mm::waveInReset, in);
    } else {
        ASSERT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    }
    EXPECT_EQ(returned.size(), 3u) << "every header is back";
    if (atReset) {
        // Still capturing on the driver's side, it reaches none of them.
        sim->CaptureBytes(24);
        // The 24 bytes would fill three headers of 8, so had the driver kept them, the count would
        // have grown.
        EXPECT_EQ(returned.size(), 3u);
        EXPECT_EQ(AddInputBuffer(8), mm::WAVERR_ABANDONED);
        EXPECT_EQ(mm::waveInStart(in), mm::WAVERR_ABANDONED);
    }
    // Has to come before the close, after which the handle is refused. It works on an abandoned
    // handle too, so a client can free its buffers in the usual order.
    for (Buffer& b : inBuffers) {
        EXPECT_EQ(mm::waveInUnprepareHeader(in, &b.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    }
    if (atReset) {
        EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_NOERROR);
    } else {
        ExpectAbandoned(&mm::waveInClose, in);
    }
    EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_INVALHANDLE) << "closed for the client";
    EXPECT_TRUE(sim->InputOpen()) << "the driver still holds the stream";
    sim->ReleaseHeld();
    // The driver's close follows its late answer, so it is waited for and not expected at once.
    EXPECT_TRUE(PumpUntil([&] { return !sim->InputOpen(); }));
    in = nullptr;
}

TEST_P(StuckDeviceTest, OutputIsLetGoWithItsHeadersAndClosesOnceTheDriverAnswers) {
    const bool atReset = GetParam().atReset;
    OpenOutput(Format(1, 16, 8000));
    ASSERT_EQ(Write(std::vector<char>(8, 1)), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(Write(std::vector<char>(8, 2)), mm::MMSYSERR_NOERROR);
    sim->HoldNext(atReset ? Op::WaveOutReset : Op::WaveOutClose);
    if (atReset) {
        ExpectAbandoned(&mm::waveOutReset, out);
        // Both buffers went back to the client at the reset, so the driver must not read them any
        // more, though it has not answered yet.
        EXPECT_FALSE(sim->PlayOneBuffer()) << "nothing is left to play";
        EXPECT_EQ(Write(std::vector<char>(8, 3)), mm::WAVERR_ABANDONED);
    } else {
        ASSERT_EQ(mm::waveOutReset(out), mm::MMSYSERR_NOERROR);
    }
    EXPECT_EQ(played.size(), 2u) << "every header is back";
    for (Buffer& b : outBuffers) {
        EXPECT_EQ(mm::waveOutUnprepareHeader(out, &b.header, sizeof(WAVEHDR)),
                  mm::MMSYSERR_NOERROR);
    }
    if (atReset) {
        EXPECT_EQ(mm::waveOutClose(out), mm::MMSYSERR_NOERROR);
    } else {
        ExpectAbandoned(&mm::waveOutClose, out);
    }
    // The handle is used up on both paths, whether the close reported success or WAVERR_ABANDONED.
    EXPECT_EQ(mm::waveOutClose(out), mm::MMSYSERR_INVALHANDLE) << "closed for the client";
    EXPECT_TRUE(sim->OutputOpen()) << "the driver still holds the stream";
    sim->ReleaseHeld();
    EXPECT_TRUE(PumpUntil([&] { return !sim->OutputOpen(); }));
    // The handle is closed already; cleared so that it is not used again.
    out = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Calls, StuckDeviceTest,
                         ::testing::Values(StuckCase{"Reset", true}, StuckCase{"Close", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start or a stop of input waits for the server as a reset does.
struct StuckInputCase {
    const char* name;
    Op op;
    MMRESULT (*call)(mm::HWAVEIN);
    // Passed on to OpenInput: a start is tried on an input not yet running, a stop on one that is.
    bool started;  // before the call
};

class StuckInputCallTest : public StuckTest,
                           public ::testing::WithParamInterface<StuckInputCase> {};

TEST_P(StuckInputCallTest, IsLetGoWithItsHeadersAndClosesOnceTheDriverAnswers) {
    const StuckInputCase& c = GetParam();
    OpenInput(Format(1, 16, 8000), {8, 8, 8}, c.started);
    sim->HoldNext(c.op);
    // Unlike a normal start or stop, a call given up here also hands back the three queued
    // headers, since the driver can no longer be relied on to return them.
    ExpectAbandoned(c.call, in);
    EXPECT_EQ(returned.size(), 3u) << "every header is back";
    EXPECT_EQ(AddInputBuffer(8), mm::WAVERR_ABANDONED);
    EXPECT_EQ(mm::waveInStart(in), mm::WAVERR_ABANDONED);
    // After the failure, adding and starting are refused while reset, unprepare and close succeed.
    // A client that shuts down in its usual order therefore needs no special case for an abandoned
    // device.
    EXPECT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    for (Buffer& b : inBuffers) {
        EXPECT_EQ(mm::waveInUnprepareHeader(in, &b.header, sizeof(WAVEHDR)), mm::MMSYSERR_NOERROR);
    }
    EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(sim->InputOpen()) << "the driver still holds the stream";
    sim->ReleaseHeld();
    EXPECT_TRUE(PumpUntil([&] { return !sim->InputOpen(); }));
    in = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StuckInputCallTest,
    ::testing::Values(StuckInputCase{"Start", Op::WaveInStart, &mm::waveInStart, false},
                      StuckInputCase{"Stop", Op::WaveInStop, &mm::waveInStop, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, AnOpenThatDoesNotAnswerIsGivenUpAndItsDeviceClosedOnceItAnswers) {
    const auto format = Format(1, 16, 8000);
    sim->HoldNext(Op::WaveInOpen);
    // No handle comes out of this, so the client has nothing to close if the driver opens the
    // device later.
    EXPECT_EQ(mm::waveInOpen(&in, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_NOTRESPONDING);
    EXPECT_EQ(sim->HeldCalls(), 1);
    // The same server would not answer the next open either: it fails at once.
    EXPECT_EQ(mm::waveOutOpen(&out, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL),
              mm::MMSYSERR_NOTRESPONDING);
    EXPECT_EQ(sim->LastOutputDeviceId(), -2) << "the driver never saw it";
    in = nullptr;
    out = nullptr;

    sim->ReleaseHeld();
    // Waited for first: until the late open has gone through, the input may count as closed simply
    // because it was never opened, and the next wait would end too early.
    EXPECT_TRUE(PumpUntil([&] { return sim->HeldCalls() == 0; }));
    // Nobody holds a handle to the device opened late, so it has to be closed without the client's
    // help.
    EXPECT_TRUE(PumpUntil([&] { return !sim->InputOpen(); }));
    EXPECT_TRUE(PumpUntil([&] {
        return mm::waveOutOpen(&out, mm::WAVE_MAPPER, &format, 0, 0, mm::CALLBACK_NULL) ==
               mm::MMSYSERR_NOERROR;
    }));
    CloseOutput();
    // Shows that the input can be opened again and that the late device does not stay in the way.
    OpenInput(format, {8});
}

TEST_F(SimTest, AbandoningADeviceThatFailedToResetReturnsItsHeadersAndClosesIt) {
    OpenInput(Format(1, 16, 8000), {8, 8});
    OpenOutput(Format(1, 16, 8000));
    ASSERT_EQ(Write(std::vector<char>(8, 1)), mm::MMSYSERR_NOERROR);
    // Here the driver does answer, but with an error. The error reaches the caller unchanged, and
    // the device is not abandoned by itself: the headers stay out until the client asks for that.
    sim->FailNext(Op::WaveInReset, kFault);
    sim->FailNext(Op::WaveOutReset, kFault);
    ASSERT_EQ(mm::waveInReset(in), kFault);
    ASSERT_EQ(mm::waveOutReset(out), kFault);
    ASSERT_TRUE(returned.empty());

    // Does the work of both the failed reset and the close: the headers come back, and the handle
    // is invalid afterwards.
    EXPECT_EQ(mm::waveInAbandon(in), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::waveOutAbandon(out), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(returned.size(), 2u);
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mm::waveOutClose(out), mm::MMSYSERR_INVALHANDLE);
    // The driver's side may close after the abandoning calls have returned, so this is waited for.
    EXPECT_TRUE(PumpUntil([&] { return !sim->InputOpen() && !sim->OutputOpen(); }));
    in = nullptr;
    out = nullptr;
}

}  // namespace
}  // namespace kolebnik::sim
