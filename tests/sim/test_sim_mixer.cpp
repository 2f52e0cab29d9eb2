// The simulated driver's mixer through the sound front: its lines and controls, writes and
// outside changes announced to every open handle, the peak meter, a configured mixer.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/sim/SimTestSupport.h"

namespace kolebnik::sim {
namespace {

using namespace testing;

TEST_F(SimMixerTest, TheDefaultMixerHasPlaybackAndRecording) {
    ASSERT_EQ(mm::mixerGetNumDevs(), 1u);
    mm::MIXERCAPSA caps{};
    ASSERT_EQ(mm::mixerGetDevCapsA(0, &caps, sizeof(caps)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Sim Mixer");
    EXPECT_EQ(caps.cDestinations, 2u);

    Window window;
    const mm::HMIXER h = Open(window);
    // An empty source stands for the destination line itself, and a number for one of the sources
    // that feed it.
    struct Expected {
        DWORD destination;
        std::optional<DWORD> source;
        const char* name;
        const char* shortName;
        DWORD componentType, channels, connections, controls;
    };
    // The last column also explains the control ids used in these tests. Numbered from 1 through
    // the lines in this order, counts of 2, 2, 3 and 1 put the recording line's controls at 5 to 7
    // and the Mic volume at 8.
    const Expected lines[] = {
        {0, std::nullopt, "Playback", "Master", mm::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, 1, 2},
        {0, 0, "PCM", "PCM", mm::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 2, 0, 2},
        {1, std::nullopt, "Recording", "Capture", mm::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, 1, 3},
        {1, 0, "Mic", "Mic", mm::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, 0, 1},
    };
    for (const Expected& e : lines) {
        SCOPED_TRACE(e.name);
        const mm::MIXERLINEA line = Line(h, e.destination, e.source);
        EXPECT_STREQ(line.szName, e.name);
        EXPECT_STREQ(line.szShortName, e.shortName);
        EXPECT_EQ(line.dwDestination, e.destination);
        EXPECT_EQ(line.dwLineID, SimMixer::LineId(e.destination, e.source));
        EXPECT_EQ(line.dwComponentType, e.componentType);
        EXPECT_EQ(line.cChannels, e.channels);
        EXPECT_EQ(line.cConnections, e.connections);
        EXPECT_EQ(line.cControls, e.controls);
    }
    // Both requests lie just past the end: destinations run from 0 to 1, and destination 0 has the
    // single source 0. The last argument is the result that Line is to expect.
    Line(h, 2, std::nullopt, mm::MIXERR_INVALLINE);
    Line(h, 0, 1, mm::MIXERR_INVALLINE);
}

TEST_F(SimMixerTest, ControlsComeInDeviceOrderWithTheirValues) {
    Window window;
    const mm::HMIXER h = Open(window);
    mm::MIXERCONTROLA controls[3]{};
    // Asks for all the controls of the recording destination at once. The count must equal the
    // line's own, 3, and the array must have room for them.
    mm::MIXERLINECONTROLSA request{
        sizeof(request), SimMixer::LineId(1, std::nullopt), 0, 3, sizeof(mm::MIXERCONTROLA),
        controls};
    ASSERT_EQ(mm::mixerGetLineControlsA(h, &request, mm::MIXER_GETLINECONTROLSF_ALL),
              mm::MMSYSERR_NOERROR);
    EXPECT_EQ(controls[0].dwControlType, mm::MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(controls[1].dwControlType, mm::MIXERCONTROL_CONTROLTYPE_MUTE);
    EXPECT_EQ(controls[2].dwControlType, mm::MIXERCONTROL_CONTROLTYPE_PEAKMETER);
    EXPECT_EQ(controls[0].dwControlID, 5u);
    EXPECT_EQ(controls[2].dwControlID, 7u);
    EXPECT_STREQ(controls[0].szName, "Capture Volume");

    // A count that is too small is refused outright; the list is not cut short. The array still
    // has room for three, so the count alone causes the error.
    request.cControls = 2;
    EXPECT_EQ(mm::mixerGetLineControlsA(h, &request, mm::MIXER_GETLINECONTROLSF_ALL),
              mm::MMSYSERR_INVALPARAM);

    // The size of the vector sets the number of channels asked for, which is why the same stereo
    // vector fits control 1 but is refused for the Mic below.
    std::vector<DWORD> stereo(2);
    ASSERT_EQ(Get(h, 1, stereo), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(stereo, (std::vector<DWORD>{49151, 49151}));
    std::vector<DWORD> mono(1);
    ASSERT_EQ(Get(h, 8, mono), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mono, std::vector<DWORD>{45874});
    EXPECT_EQ(Get(h, 8, stereo), mm::MMSYSERR_INVALPARAM) << "the Mic line has one channel";
    EXPECT_EQ(Get(h, 65535, mono), mm::MIXERR_INVALCONTROL);
}

TEST_F(SimMixerTest, AClientWriteIsStoredAndAnnouncedWhenItChangesSomething) {
    Window window;
    const mm::HMIXER h = Open(window);

    ASSERT_EQ(Set(h, 1, {1000, 2000}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->ControlValues(1), (std::vector<DWORD>{1000, 2000}));
    // Changes are announced by posted messages, so the window sees none until they are processed.
    // One write to two channels makes one message, with the mixer handle in WParam and the control
    // id in LParam, and the writer's own window gets it too.
    platform::ProcessMessages();
    ASSERT_EQ(window.seen.size(), 1u);
    EXPECT_EQ(window.seen[0].WParam, reinterpret_cast<platform::WPARAM>(h));
    EXPECT_EQ(window.seen[0].LParam, 1);
    window.seen.clear();

    ASSERT_EQ(Set(h, 1, {1000, 2000}), mm::MMSYSERR_NOERROR);
    EXPECT_TRUE(Changes(window).empty()) << "nothing changed";

    ASSERT_EQ(Set(h, 3, {500}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->ControlValues(3), (std::vector<DWORD>{500, 500}))
        << "one value sets every channel";
    // A mute is a switch: any value other than zero is stored as 1, so a client reads back 1 after
    // writing 5.
    ASSERT_EQ(Set(h, 2, {5}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->ControlValues(2), std::vector<DWORD>{1});
    EXPECT_EQ(Changes(window), (std::vector<platform::LPARAM>{3, 2}));

    // 70000 is above the 16-bit range of a volume. The 0 for the other channel would be valid, but
    // the write is refused as a whole, and the old pair is still there below.
    EXPECT_EQ(Set(h, 1, {70000, 0}), mm::MIXERR_INVALVALUE);
    EXPECT_EQ(Set(h, 7, {0, 0}), mm::MMSYSERR_NOTSUPPORTED) << "a meter is only read";
    EXPECT_EQ(Set(h, 99, {0}), mm::MIXERR_INVALCONTROL);
    EXPECT_EQ(sim->ControlValues(1), (std::vector<DWORD>{1000, 2000}));
    EXPECT_TRUE(Changes(window).empty());
}

TEST_F(SimMixerTest, AnOutsideChangeReachesEveryOpenHandleOfItsMixer) {
    // Both mixers are copies of the default one and share their control ids, so a change that
    // reached the wrong mixer would show up in the other window.
    sim->SetMixers({SimMixer::Default(), SimMixer::Default()});
    Window first;
    Window second;
    Window other;
    Open(first);
    const mm::HMIXER closing = Open(second);
    Open(other, 1);

    // An outside change is announced even if the value stays the same, unlike a client's write.
    // Two calls therefore give two messages to both windows on mixer 0.
    ASSERT_TRUE(sim->ChangeControl(2, {1}));
    ASSERT_TRUE(sim->ChangeControl(2, {1}));
    EXPECT_EQ(Changes(first), (std::vector<platform::LPARAM>{2, 2}))
        << "announced even when unchanged";
    EXPECT_EQ(Changes(second), (std::vector<platform::LPARAM>{2, 2}));
    EXPECT_TRUE(Changes(other).empty());
    EXPECT_EQ(sim->ControlValues(2), std::vector<DWORD>{1});
    // With two numbers the first is the mixer: control 2 of mixer 1 keeps its 0 although its
    // namesake on mixer 0 is now 1.
    EXPECT_EQ(sim->ControlValues(1, 2), std::vector<DWORD>{0});

    ASSERT_EQ(mm::mixerClose(closing), mm::MMSYSERR_NOERROR);
    // The handle was closed by hand, so it must leave the fixture's list of open ones, or it would
    // still pass for open.
    std::erase(handles, closing);
    ASSERT_TRUE(sim->ChangeControl(1, 5, {7, 8}));
    ASSERT_TRUE(sim->ChangeControl(8, {9}));
    EXPECT_EQ(Changes(first), std::vector<platform::LPARAM>{8});
    EXPECT_TRUE(Changes(second).empty());
    EXPECT_EQ(Changes(other), std::vector<platform::LPARAM>{5});

    // An unknown id and more values than the control has channels are both refused with false, and
    // an unknown id reads as an empty list.
    EXPECT_FALSE(sim->ChangeControl(99, {1}));
    EXPECT_FALSE(sim->ChangeControl(1, {1, 2, 3}));
    EXPECT_TRUE(sim->ControlValues(99).empty());
}

TEST_F(SimMixerTest, ThePeakMeterFollowsTheLastCapturedBlockUntilSetFromOutside) {
    Window window;
    const mm::HMIXER h = Open(window);
    sim->SetInputSignal(0, Signal::Custom({-12000, 3000}));
    sim->SetInputSignal(1, Signal::Square(1000, 500));
    // 32 bytes are eight stereo frames, one full period of the square. The meter takes the largest
    // magnitude of each channel, so -12000 outweighs 3000 and reads as 12000.
    OpenInput(Format(2, 16, 8000), {32, 32});
    EXPECT_EQ(sim->ControlValues(7), (std::vector<DWORD>{0, 0}));

    ASSERT_TRUE(sim->CaptureBlock());
    std::vector<DWORD> peak(2);
    ASSERT_EQ(Get(h, 7, peak), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(peak, (std::vector<DWORD>{12000, 500}));

    // The magnitude of -32768 is 32768, which no 16-bit sample can hold, so it must be widened
    // before the sign is dropped.
    sim->SetInputSignal(0, Signal::Custom({-32768}));
    ASSERT_TRUE(sim->CaptureBlock());
    EXPECT_EQ(sim->ControlValues(7), (std::vector<DWORD>{32768, 500}));

    ASSERT_TRUE(sim->ChangeControl(7, {100, 200}));
    EXPECT_EQ(Changes(window), std::vector<platform::LPARAM>{7});
    // The two headers queued at the start are used up, and without a new one CaptureBlock would
    // return false. The block is captured, yet the meter keeps 100 and 200: a value set from
    // outside ends its link to the signal.
    ASSERT_EQ(AddInputBuffer(32), mm::MMSYSERR_NOERROR);
    ASSERT_TRUE(sim->CaptureBlock());
    EXPECT_EQ(sim->ControlValues(7), (std::vector<DWORD>{100, 200}));
}

TEST_F(SimMixerTest, AConfiguredMixerIsReportedAsDescribed) {
    SimMixer mixer;
    mixer.name = "Desk";
    // A destination with one control and no sources. The second is the reverse, a line without
    // controls whose source carries three, two of them mutes. Ids are free to choose and need not
    // start at 1.
    mixer.destinations.push_back(
        {"Out",
         {"Main", mm::MIXERLINE_COMPONENTTYPE_DST_UNDEFINED, 1, {SimControl::FixedPeak(40, {9})}},
         {}});
    mixer.destinations.push_back({"In",
                                  {"Rec", mm::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, {}},
                                  {{"Line",
                                    mm::MIXERLINE_COMPONENTTYPE_SRC_LINE,
                                    2,
                                    {SimControl::Other(41, 0x30010000, {3}),
                                     SimControl::Mute(42, true), SimControl::Mute(43, false)}}}});
    sim->SetMixers({mixer});

    mm::MIXERCAPSA caps{};
    ASSERT_EQ(mm::mixerGetDevCapsA(0, &caps, sizeof(caps)), mm::MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Desk");
    Window window;
    const mm::HMIXER h = Open(window);
    EXPECT_EQ(Line(h, 0, std::nullopt).cConnections, 0u);
    EXPECT_EQ(Line(h, 1, std::nullopt).cControls, 0u);
    EXPECT_EQ(Line(h, 1, 0).cControls, 3u);

    std::vector<DWORD> one(1);
    ASSERT_EQ(Get(h, 40, one), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(one, std::vector<DWORD>{9});
    ASSERT_EQ(Get(h, 42, one), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(one, std::vector<DWORD>{1});
    // A control of another type stores what is written as it is: 4 stays 4, where a mute would
    // turn it into 1.
    ASSERT_EQ(Set(h, 41, {4}), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(sim->ControlValues(41), std::vector<DWORD>{4});
}

}  // namespace
}  // namespace kolebnik::sim
