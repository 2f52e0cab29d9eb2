// The mixer half: the line list, names, volumes, mutes, peaks, the report,
// change notifications and device changes, on simulated mixers.

#include <optional>

#include "tests/audio/AudioPeer.h"
#include "tests/audio/AudioTestSupport.h"

namespace kolebnik::audio {
namespace {

using sim::SimControl;
using sim::SimDestination;
using sim::SimLine;
using sim::SimMixer;
using testing::SimAudioTest;

// Outputs start with values no read delivers, so an unwritten one shows.
struct VolumeRead {
    bool result = false;
    std::uint16_t left = 11111;
    std::uint16_t right = 22222;
    bool muted = true;
    std::uint8_t flags = 0xAA;
};

// The helpers narrow step by step: UseLine makes one destination without sources, UseDestinations
// one device, and UseMixers sets the devices and rebuilds the component. Each of them destroys the
// old line list, so pointers from Nodes() must be taken again afterwards.
class MixerTest : public SimAudioTest {
  protected:
    // The component is built anew, so that its constructor loads device 0 of
    // these mixers.
    void UseMixers(std::vector<SimMixer> mixers) {
        // The old component goes first, so that it closes its mixer while the simulated device is
        // still there.
        audio.reset();
        sim->SetMixers(std::move(mixers));
        audio = std::make_unique<TAudio>();
    }
    void UseDestinations(std::vector<SimDestination> destinations) {
        UseMixers({SimMixer{"Test Mixer", std::move(destinations)}});
    }
    // One destination whose own line is `line`.
    void UseLine(SimLine line) { UseDestinations({{"Out", std::move(line), {}}}); }

    TMixerSettings& Mixer() { return audio->Mixer(); }

    // Gives the result together with the outputs. Outputs that keep their start values show how
    // far a failed read got.
    VolumeRead ReadVolume(std::uint16_t destination, std::uint16_t source) {
        VolumeRead r;
        r.result = Mixer().GetLineVolume(destination, source, r.left, r.right, r.muted, r.flags);
        return r;
    }

    // Walks the linked list from its head. The device node comes first, so Nodes()[1] is the own
    // line of the first destination. The list keeps ownership of the nodes, and the pointers last
    // only until the next load.
    std::vector<const TMixDetails*> Nodes() {
        std::vector<const TMixDetails*> nodes;
        for (const TMixDetails* n = TAudioPeer::Lines(Mixer()); n != nullptr; n = n->Next.get()) {
            nodes.push_back(n);
        }
        return nodes;
    }
};

// Fields not named here, such as componentType, keep the defaults of SimLine.
SimLine Line(std::string name, mm::DWORD channels, std::vector<SimControl> controls) {
    return {.name = std::move(name), .channels = channels, .controls = std::move(controls)};
}

using Names = std::vector<std::string>;

TEST_F(MixerTest, WithoutMixerDeviceEverythingAnswersAsMissing) {
    // An empty list means that the constructor finds no device to load.
    UseMixers({});
    EXPECT_FALSE(Mixer().MixerOpen());
    EXPECT_FALSE(Mixer().LoadMixer(0));
    EXPECT_EQ(TAudioPeer::Lines(Mixer()), nullptr);
    EXPECT_TRUE(Mixer().DestinationNames().empty());
    EXPECT_TRUE(Mixer().SourceNames(0).empty());

    // A marker text: the failing reads below have to leave it in place, while the failing write
    // replaces it.
    audio->SetErrorMsg("earlier");
    const VolumeRead read = ReadVolume(0, 0);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(read.flags, 0xAA) << "nothing delivered";
    EXPECT_EQ(read.left, 11111);
    std::int32_t first = -7;
    std::int32_t second = -7;
    EXPECT_FALSE(Mixer().GetLinePeak(1, 0, first, second));
    EXPECT_EQ(first, -7);
    EXPECT_EQ(audio->ErrorMsg(), "earlier");
    // A write is the user's move, and its failure is logged: in its own words.
    EXPECT_FALSE(Mixer().SetLineVolume(0, 0, 1, 2, false));
    EXPECT_EQ(audio->ErrorMsg(), "No mixer device is open");

    // Both strings start filled, because a report that fails must still clear them.
    std::string name = "old";
    std::string report = "old";
    EXPECT_FALSE(Mixer().MixerReport(name, report));
    EXPECT_EQ(name, "");
    EXPECT_EQ(report, "");
}

TEST_F(MixerTest, ListHoldsTheDeviceNodeThenEachDestinationWithItsSources) {
    SimLine master =
        Line("Master", 2, {SimControl::Volume(1, {100, 200}), SimControl::Mute(2, true)});
    // Only this destination is marked as speakers. Its sources take the mark over from it, and the
    // second destination and its source stay without.
    master.componentType = mm::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    // The own line of a destination is listed under the destination's name, here "Speakers", and
    // not under its line name "Master".
    UseDestinations({{"Speakers", master, {Line("Wave", 2, {}), Line("CD", 1, {})}},
                     {"Recording", Line("Capture", 2, {}), {Line("Mic", 1, {})}}});
    ASSERT_TRUE(Mixer().MixerOpen());

    // Source 0 is the destination's own line, and its sources count from 1. The device node has
    // NoLine for both numbers.
    struct Expected {
        std::uint16_t destination, source;
        const char* name;
        bool speakers;
    };
    const Expected expected[] = {{NoLine, NoLine, "Test Mixer", false},
                                 {0, 0, "Speakers", true},
                                 {0, 1, "Wave", true},
                                 {0, 2, "CD", true},
                                 {1, 0, "Recording", false},
                                 {1, 1, "Mic", false}};
    const auto nodes = Nodes();
    // The loop indexes `expected` by node, so a longer list must end the test here.
    ASSERT_EQ(nodes.size(), std::size(expected));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i]->Destination, expected[i].destination);
        EXPECT_EQ(nodes[i]->Source, expected[i].source);
        EXPECT_EQ(nodes[i]->Name, expected[i].name);
        EXPECT_EQ(nodes[i]->Speakers, expected[i].speakers);
    }
    EXPECT_EQ(nodes[0]->Flags, 0);
    EXPECT_EQ(nodes[0]->VolumeID, NoControl);
    // The snapshot taken while loading.
    EXPECT_EQ(nodes[1]->VolumeID, 1u);
    EXPECT_EQ(nodes[1]->MuteID, 2u);
    EXPECT_EQ(nodes[1]->Left, 100);
    EXPECT_EQ(nodes[1]->Right, 200);
    EXPECT_TRUE(nodes[1]->Muted);
    EXPECT_EQ(nodes[1]->Flags, 0);
    // Wave has no controls at all. The missing mute sets a flag, and the missing volume shows only
    // in HasControls.
    EXPECT_EQ(nodes[2]->Flags, MixFlagNoMute);
    EXPECT_FALSE(nodes[2]->HasControls);

    EXPECT_EQ(Mixer().DestinationNames(), (Names{"Speakers", "Recording"}));
}

TEST_F(MixerTest, SourceNamesKeepThePlaceOfALineWithoutVolumeOrMute) {
    UseDestinations({{"Out",
                      Line("Out", 2, {SimControl::Volume(1, {0, 0})}),
                      {Line("A", 2, {SimControl::Volume(2, {0, 0})}),
                       Line("B", 2, {SimControl::FixedPeak(3, {0, 0})}),
                       Line("C", 1, {SimControl::Volume(4, {0})})}},
                     {"In", Line("In", 2, {SimControl::Mute(5, false)}), {}}});
    // The place in the list is the source number, so B, which has only a peak meter, leaves an
    // empty name instead of moving C from 3 to 2.
    EXPECT_EQ(Mixer().SourceNames(0), (Names{"Out", "A", "", "C"}));
    // A mute without a volume is enough for a line to keep its name.
    EXPECT_EQ(Mixer().SourceNames(1), (Names{"In"}));
    EXPECT_TRUE(Mixer().SourceNames(2).empty());
    EXPECT_TRUE(Mixer().SourceNames(NoLine).empty()) << "the device node never counts";
}

TEST_F(MixerTest, VolumeAndMuteAreWrittenAndReadBack) {
    // left, right and mute are written. volumeSent is what the volume control holds afterwards,
    // and rightRead and flags are what a read then delivers.
    struct Case {
        mm::DWORD channels;
        std::uint16_t left, right;
        bool mute;
        std::vector<mm::DWORD> volumeSent;
        std::uint16_t rightRead;
        std::uint8_t flags;
    };
    // A one-channel line gets only the left value and reads it for both.
    const Case cases[] = {{2, 65535, 0, false, {65535, 0}, 0, 0},
                          {1, 1000, 2000, true, {1000}, 1000, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        // The controls start at 300 and at the opposite mute, so a write that changes nothing
        // would fail the checks.
        UseLine(Line("Out", c.channels,
                     {SimControl::Volume(10, std::vector<mm::DWORD>(c.channels, 300)),
                      SimControl::Mute(11, !c.mute)}));
        ASSERT_TRUE(Mixer().SetLineVolume(0, 0, c.left, c.right, c.mute));
        EXPECT_EQ(sim->ControlValues(10), c.volumeSent);
        EXPECT_EQ(sim->ControlValues(11), (std::vector<mm::DWORD>{c.mute ? 1u : 0u}));

        const VolumeRead read = ReadVolume(0, 0);
        EXPECT_TRUE(read.result);
        EXPECT_EQ(read.left, c.left);
        // On the one-channel line the 2000 given for the right side is dropped, and the read
        // repeats the 1000 of its only channel, with flag 64 set.
        EXPECT_EQ(read.right, c.rightRead);
        EXPECT_EQ(read.muted, c.mute);
        EXPECT_EQ(read.flags, c.flags);
    }
}

TEST_F(MixerTest, LineMissingAControlDeliversWhatCameBeforeTheFailingRead) {
    // A read takes the volume before the mute and stops at the first one that fails, so a line
    // without mute still delivers its volume. The flags add up: 128 for no mute and 64 for one
    // channel make 192. Without a volume the read stops before either is set.
    struct Case {
        const char* what;
        mm::DWORD channels;
        std::vector<SimControl> controls;
        std::uint8_t flags;
        const char* error;
        std::uint16_t left, right;  // 11111, 22222: not delivered
    };
    const Case cases[] = {
        {"no mute",
         2,
         {SimControl::Volume(1, {500, 600})},
         128,
         "Mute GetControlError in Mixer: No such mixer control",
         500,
         600},
        {"no mute, one channel",
         1,
         {SimControl::Volume(1, {700})},
         192,
         "Mute GetControlError in Mixer: No such mixer control",
         700,
         700},
        {"no volume",
         2,
         {SimControl::Mute(2, false)},
         0,
         "Volume GetControlError in Mixer: No such mixer control",
         11111,
         22222},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseLine(Line("Out", c.channels, c.controls));
        // Clears any message left by loading or by the previous case, so that the text checked
        // below comes from this read.
        audio->SetErrorMsg({});
        const VolumeRead read = ReadVolume(0, 0);
        // The result is false even where the volume was delivered, so a caller that wants the
        // volume of a line without mute has to look at the flags.
        EXPECT_FALSE(read.result);
        EXPECT_EQ(audio->ErrorMsg(), c.error);
        EXPECT_EQ(read.flags, c.flags);
        EXPECT_EQ(read.left, c.left);
        EXPECT_EQ(read.right, c.right);
        EXPECT_TRUE(read.muted) << "never delivered";
    }
}

TEST_F(MixerTest, WritePassesOverAMissingControl) {
    UseLine(Line("Out", 2, {SimControl::Volume(1, {0, 0})}));
    // Unlike a read, a write counts a control the line does not have as done and goes on to the
    // other one.
    EXPECT_TRUE(Mixer().SetLineVolume(0, 0, 40000, 30000, true));
    EXPECT_EQ(sim->ControlValues(1), (std::vector<mm::DWORD>{40000, 30000}));

    UseLine(Line("Out", 2, {SimControl::Mute(2, false)}));
    EXPECT_TRUE(Mixer().SetLineVolume(0, 0, 40000, 30000, true));
    EXPECT_EQ(sim->ControlValues(2), (std::vector<mm::DWORD>{1}));
}

TEST_F(MixerTest, FailedWritesSayWhichControlFailed) {
    UseLine(Line("Out", 2, {SimControl::Volume(1, {5, 5}), SimControl::Mute(2, false)}));
    // The next such call fails. SetLineVolume writes the volume first, so this hits the volume.
    sim->FailNext(sim::Op::MixerSetControlDetails, mm::MMSYSERR_ERROR);
    EXPECT_FALSE(Mixer().SetLineVolume(0, 0, 9, 9, true));
    EXPECT_EQ(audio->ErrorMsg(), "Volume SetControlError in Mixer: Unspecified sound device error");
    EXPECT_EQ(sim->ControlValues(2), (std::vector<mm::DWORD>{0}))
        << "no mute after a failed volume";

    // The last argument is the number of calls let through before the failure: the volume is
    // written, and the mute fails.
    sim->FailNext(sim::Op::MixerSetControlDetails, mm::MMSYSERR_ERROR, 1);
    EXPECT_FALSE(Mixer().SetLineVolume(0, 0, 9, 9, true));
    EXPECT_EQ(audio->ErrorMsg(), "Mute SetControlError in Mixer: Unspecified sound device error");
    // The volume stays written, as a failing mute does not undo it.
    EXPECT_EQ(sim->ControlValues(1), (std::vector<mm::DWORD>{9, 9}));
}

TEST_F(MixerTest, FirstOfTwoMuteControlsIsUsed) {
    UseLine(Line(
        "Out", 2,
        {SimControl::Volume(29, {0, 0}), SimControl::Mute(30, false), SimControl::Mute(31, true)}));
    // Both the id and the muted state in the node come from the first mute.
    EXPECT_EQ(Nodes()[1]->MuteID, 30u);
    EXPECT_FALSE(Nodes()[1]->Muted);
    ASSERT_TRUE(Mixer().SetLineVolume(0, 0, 0, 0, true));
    EXPECT_EQ(sim->ControlValues(30), (std::vector<mm::DWORD>{1}));
    // Now control 30 is on and control 31 is off, so a read that gives muted can only have used
    // 30.
    ASSERT_TRUE(sim->ChangeControl(31, {0}));
    const VolumeRead read = ReadVolume(0, 0);
    EXPECT_TRUE(read.result);
    EXPECT_TRUE(read.muted) << "read from the first mute";
}

TEST_F(MixerTest, SecondVolumeControlReplacesTheFirst) {
    UseLine(Line("Out", 2, {SimControl::Volume(40, {1, 2}), SimControl::Volume(41, {3, 4})}));
    // With volumes the last control wins, the opposite of the mutes. The id and the levels have to
    // come from the same control.
    EXPECT_EQ(Nodes()[1]->VolumeID, 41u);
    EXPECT_EQ(Nodes()[1]->Left, 3);
    EXPECT_EQ(Nodes()[1]->Right, 4);
}

TEST_F(MixerTest, DeviceNodeAnswersToNoLine) {
    UseLine(Line("Out", 2, {SimControl::Volume(1, {5, 6}), SimControl::Mute(2, false)}));
    // NoLine for both numbers finds the device node, which has no controls. The read therefore
    // fails on the volume with an error message, unlike a read of an unknown line, and flags are
    // delivered as 0.
    const VolumeRead read = ReadVolume(NoLine, NoLine);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(read.flags, 0);
    EXPECT_EQ(audio->ErrorMsg(), "Volume GetControlError in Mixer: No such mixer control");

    // Both controls are missing on the device node, so the write passes over them and still
    // succeeds.
    EXPECT_TRUE(Mixer().SetLineVolume(NoLine, NoLine, 100, 100, true));
    EXPECT_EQ(sim->ControlValues(1), (std::vector<mm::DWORD>{5, 6})) << "nothing written";
    EXPECT_EQ(sim->ControlValues(2), (std::vector<mm::DWORD>{0}));
}

TEST_F(MixerTest, UnknownLineLeavesErrorMsgAlone) {
    UseLine(Line("Out", 2, {SimControl::Volume(1, {5, 6})}));
    audio->SetErrorMsg("earlier");
    // The line does not exist: source 1 here, destination 3 in the next call. No node matches, and
    // both calls fail without a message.
    EXPECT_FALSE(ReadVolume(0, 1).result);
    EXPECT_FALSE(Mixer().SetLineVolume(3, 0, 1, 1, false));
    EXPECT_EQ(audio->ErrorMsg(), "earlier");
}

TEST_F(MixerTest, PeakMeterGivesOneOrTwoChannels) {
    UseDestinations({{"Out",
                      Line("Out", 2, {SimControl::FixedPeak(1, {1000, 2000})}),
                      {Line("Mono", 1, {SimControl::FixedPeak(2, {3000})}),
                       Line("None", 2, {SimControl::Volume(3, {0, 0})})}}});
    struct Case {
        std::uint16_t source;
        bool result;
        std::int32_t first, second;
    };
    // Source 1 has one channel, and its peak of 3000 is given twice. Source 2 has no meter, so the
    // call fails and both outputs keep their -1.
    const Case cases[] = {{0, true, 1000, 2000}, {1, true, 3000, 3000}, {2, false, -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::int32_t first = -1;
        std::int32_t second = -1;
        EXPECT_EQ(Mixer().GetLinePeak(0, c.source, first, second), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }

    // A meter that cannot be read fails as quietly as a missing one: the outputs stay as they were
    // and no error message is set.
    sim->FailNext(sim::Op::MixerGetControlDetails, mm::MMSYSERR_ERROR);
    audio->SetErrorMsg({});
    std::int32_t first = -1;
    std::int32_t second = -1;
    EXPECT_FALSE(Mixer().GetLinePeak(0, 0, first, second));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(audio->ErrorMsg(), "");
}

TEST_F(MixerTest, LinesWithMoreThanTwoChannelsUseTheFirstTwo) {
    // Each channel has a value of its own, so a wrong choice of channels would show in the
    // numbers.
    UseLine(Line("Surround", 6,
                 {SimControl::Volume(1, {11, 12, 13, 14, 15, 16}), SimControl::Mute(2, false),
                  SimControl::FixedPeak(3, {21, 22, 23, 24, 25, 26})}));
    ASSERT_TRUE(Mixer().MixerOpen());
    EXPECT_EQ(Nodes()[1]->Left, 11);
    EXPECT_EQ(Nodes()[1]->Right, 12);
    // The meter has six channels, but the node counts no more than the two that are used.
    EXPECT_EQ(Nodes()[1]->PeakChannels, 2);

    const VolumeRead read = ReadVolume(0, 0);
    EXPECT_TRUE(read.result);
    EXPECT_EQ(read.left, 11);
    EXPECT_EQ(read.right, 12);
    std::int32_t first = 0;
    std::int32_t second = 0;
    EXPECT_TRUE(Mixer().GetLinePeak(0, 0, first, second));
    EXPECT_EQ(first, 21);
    EXPECT_EQ(second, 22);
}

TEST_F(MixerTest, ReportListsEachDestinationOnItsOwnLine) {
    // The destination is named "Only" and so is its line. It has no sources, so its part of the
    // report ends right after the colon.
    SimMixer second{"Second Card", {{"Only", Line("Only", 2, {}), {}}}};
    UseMixers({{"First Card",
                {{"Speakers", Line("Master", 2, {}), {Line("Wave", 2, {}), Line("CD", 2, {})}},
                 {"Recording", Line("Capture", 2, {}), {}}}},
               second});
    std::string name;
    std::string report;
    ASSERT_TRUE(Mixer().MixerReport(name, report));
    EXPECT_EQ(name, "First Card");
    // Each source name is followed by a comma and a space, the last one too. Destinations are
    // parted by a line break, with none after the last.
    EXPECT_EQ(report,
              "Mixer devices present: 2. DeviceID 0 has:\r\nSpeakers: Wave, CD, \r\nRecording: ");

    // The report follows the device now chosen, while the count of devices stays 2.
    audio->SetMixerDeviceID(1);
    ASSERT_TRUE(Mixer().MixerReport(name, report));
    EXPECT_EQ(name, "Second Card");
    EXPECT_EQ(report, "Mixer devices present: 2. DeviceID 1 has:\r\nOnly: ");
}

TEST_F(MixerTest, ReportWithTheDeviceCountGoneSaysMixerNotPresent) {
    // The devices vanish while the component stays as it was built. The report asks for the count
    // anew, so it says more here than for a component that never had a mixer, where the text stays
    // empty.
    sim->SetMixers({});
    std::string name = "old";
    std::string report;
    EXPECT_FALSE(Mixer().MixerReport(name, report));
    EXPECT_EQ(name, "");
    EXPECT_EQ(report, "Mixer not present");
}

// The handler notes each call in `changes`. A change only posts a message, so a test has to run
// HandlePosts before it looks. The handler belongs to one component, so a test that builds another
// has to call Listen again.
class MixerChangeTest : public MixerTest {
  protected:
    // Holds either kind of call: the low words of the mixer handle and control id, or the
    // destination and source of a line.
    struct Change {
        std::uint16_t destination, source;
        bool operator==(const Change&) const = default;
    };

    MixerChangeTest() {
        // One control of each kind a notification can name: volumes, a mute, a peak meter and one
        // of another type. The id 0x12345 does not fit in 16 bits on purpose.
        UseDestinations(
            {{"Out", Line("Out", 2, {SimControl::Volume(1, {0, 0})}), {}},
             {"In",
              Line("In", 2, {SimControl::Volume(2, {0, 0}), SimControl::FixedPeak(3, {0, 0})}),
              {Line("Mic", 1, {SimControl::Mute(4, false)}),
               Line("Line", 2,
                    {SimControl::Volume(0x12345, {0, 0}),
                     SimControl::Other(6, 0x30010000, {0})})}}});
        // After UseDestinations, which replaces the component and its handler with it.
        Listen();
    }
    // The handler refers to this fixture, so the component goes first.
    ~MixerChangeTest() override { audio.reset(); }

    void Listen() {
        audio->OnMixerChange = [this](std::uint16_t d, std::uint16_t s) {
            changes.push_back({d, s});
        };
    }

    // The handler gets 16-bit values, so only the low word of the handle can be compared. It is
    // read when needed, because a newly opened mixer may have another handle.
    std::uint16_t HandleLow() const {
        return static_cast<std::uint16_t>(
            reinterpret_cast<std::uintptr_t>(TAudioPeer::MixerHandle(audio->Mixer())));
    }

    std::vector<Change> changes;
};

TEST_F(MixerChangeTest, NotificationNamesTheHandleAndControlThenTheLine) {
    struct Case {
        mm::DWORD control;
        std::vector<mm::DWORD> values;
        std::optional<Change> line;
    };
    const Case cases[] = {{0x12345, {1, 1}, Change{1, 2}},
                          {4, {1}, Change{1, 1}},
                          {1, {9, 9}, Change{0, 0}},
                          {3, {5, 5}, std::nullopt},
                          {6, {1}, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // The calls of the previous case must not count for this one.
        changes.clear();
        ASSERT_TRUE(sim->ChangeControl(c.control, c.values));
        HandlePosts();
        std::vector<Change> expected{{HandleLow(), static_cast<std::uint16_t>(c.control & 0xFFFF)}};
        // The second call follows only when a line has this control as its volume or mute.
        if (c.line) {
            expected.push_back(*c.line);
        }
        EXPECT_EQ(changes, expected);
    }
}

TEST_F(MixerChangeTest, NotificationForNoControlMatchesTheDeviceNode) {
    // Posted straight to the window, as no simulated control has this id. The low word of 0x10007
    // is 7, which is the handle the handler sees.
    ASSERT_TRUE(platform::PostMessageA(TAudioPeer::MixerWindow(Mixer()), mm::MM_MIXM_CONTROL_CHANGE,
                                       0x10007, 65535));
    HandlePosts();
    // One line is reported, not several: the device node, which is the first in the list.
    EXPECT_EQ(changes, (std::vector<Change>{{7, 65535}, {NoLine, NoLine}}));
}

TEST_F(MixerChangeTest, OtherMessagesAndAClosedMixerRaiseNothing) {
    // A line change is a different message from a control change and is ignored.
    ASSERT_TRUE(
        platform::PostMessageA(TAudioPeer::MixerWindow(Mixer()), mm::MM_MIXM_LINE_CHANGE, 0, 1));
    HandlePosts();
    EXPECT_TRUE(changes.empty());

    // There is no device 5, so the mixer is closed. Its window lives on, as the post below has to
    // succeed, and the message must then be dropped.
    Mixer().ChangeDevice(5);
    ASSERT_FALSE(Mixer().MixerOpen());
    ASSERT_TRUE(
        platform::PostMessageA(TAudioPeer::MixerWindow(Mixer()), mm::MM_MIXM_CONTROL_CHANGE, 0, 1));
    HandlePosts();
    EXPECT_TRUE(changes.empty());
}

TEST_F(MixerChangeTest, ChangingTheDeviceReleasesTheOldOne) {
    UseMixers(
        {SimMixer::Default(),
         SimMixer{"Other", {{"Only", Line("Only", 2, {SimControl::Volume(50, {1, 1})}), {}}}}});
    // UseMixers made a new component, so the handler of the old one is gone.
    Listen();
    Mixer().ChangeDevice(1);
    ASSERT_TRUE(Mixer().MixerOpen());
    EXPECT_EQ(Mixer().DestinationNames(), (Names{"Only"}));
    // The leading 0 picks the first device, which is no longer the open one.
    ASSERT_TRUE(sim->ChangeControl(0, 1, {5, 5}));
    HandlePosts();
    EXPECT_TRUE(changes.empty()) << "the first device was closed and tells nobody";

    // A number without a device closes the open mixer and also clears its list.
    Mixer().ChangeDevice(9);
    EXPECT_FALSE(Mixer().MixerOpen());
    EXPECT_EQ(TAudioPeer::Lines(Mixer()), nullptr);
    EXPECT_TRUE(Mixer().DestinationNames().empty());
}

TEST_F(MixerTest, LoadFailuresKeepWhatWasListed) {
    const std::vector<SimDestination> destinations{
        {"Out",
         Line("Out", 2, {SimControl::Volume(1, {7, 8}), SimControl::Mute(2, false)}),
         {Line("In", 2, {SimControl::Volume(3, {0, 0})})}}};
    // `skip` is the number of calls of `op` that succeed before the failing one. `nodes` is the
    // length of the list that remains after the load.
    struct Case {
        const char* what;
        sim::Op op;
        int skip;
        bool loaded;
        std::size_t nodes;
        Names sources;      // after a successful load
        std::string error;  // after a failed one
    };
    const std::string words = ": Unspecified sound device error";
    // The length shows how far each load got: nothing before the capabilities are read, then the
    // device node, then the own line. Failing controls do not fail the load; they only leave the
    // line without them.
    const Case cases[] = {
        {"open", sim::Op::MixerOpen, 0, false, 0, {}, "Could not open the mixer device" + words},
        {"capabilities",
         sim::Op::MixerCaps,
         0,
         false,
         0,
         {},
         "Could not read the mixer device's capabilities" + words},
        {"destination line",
         sim::Op::MixerGetLineInfo,
         0,
         false,
         1,
         {},
         "Could not read the mixer's lines" + words},
        {"source line",
         sim::Op::MixerGetLineInfo,
         1,
         false,
         2,
         {},
         "Could not read the mixer's lines" + words},
        {"controls of the own line", sim::Op::MixerGetLineControls, 0, true, 3, {"", "In"}, ""},
        {"volume value", sim::Op::MixerGetControlDetails, 0, true, 3, {"Out", "In"}, ""},
    };
    UseDestinations(destinations);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim->FailNext(c.op, mm::MMSYSERR_ERROR, c.skip);
        audio->SetErrorMsg({});
        // The same component loads again in each round, so the load has to drop the earlier list
        // first; otherwise the node counts would grow.
        EXPECT_EQ(Mixer().LoadMixer(0), c.loaded);
        if (!c.loaded) {
            EXPECT_EQ(audio->ErrorMsg(), c.error);
        }
        EXPECT_EQ(Mixer().MixerOpen(), c.loaded);
        EXPECT_EQ(Nodes().size(), c.nodes);
        // When its controls cannot be listed the own line has an empty name, but after a failed
        // volume value it keeps "Out", because its mute is enough.
        EXPECT_EQ(Mixer().SourceNames(0), c.sources);
    }
    // The failed volume read left the own line with its mute only.
    EXPECT_EQ(Nodes()[1]->VolumeID, NoControl);
    // The mute is still taken after the volume has failed, so one bad control does not cost the
    // line the other.
    EXPECT_EQ(Nodes()[1]->MuteID, 2u);
}

TEST_F(MixerTest, DeviceWithoutDestinationsStaysClosed) {
    // The device opens but has nothing to control, so the load fails and closes it again.
    UseMixers({SimMixer{"Empty", {}}});
    EXPECT_FALSE(Mixer().MixerOpen());
    ASSERT_EQ(Nodes().size(), 1u) << "the device node stays listed";
    EXPECT_EQ(Nodes()[0]->Name, "Empty");
    EXPECT_TRUE(Mixer().DestinationNames().empty());
}

}  // namespace
}  // namespace kolebnik::audio
