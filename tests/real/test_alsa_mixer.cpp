// The ALSA mixer driver against ALSA's default device, which the PulseAudio
// plugin routes to the null sink "kolebnik_sink" of a private server
// (scripts/real-device-tests.sh). pactl plays the other mixer application.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/SoundContext.h"
#include "platform/alsa/AlsaCall.h"
#include "platform/alsa/AlsaDriver.h"
#include "platform/alsa/AlsaMixer.h"
#include "platform/alsa/AlsaMixerMap.h"
#include "platform/alsa/AlsaMixerScale.h"
#include "platform/messages.h"
#include "platform/mm/Driver.h"
#include "tests/real/RealDeviceSupport.h"

namespace kolebnik::alsa {
namespace {

using realdevice::DefaultMixerName;
using realdevice::ServerMuted;
using realdevice::ServerVolume;
using realdevice::Shell;

using namespace std::chrono_literals;

// Within half a second of the change, as a user moving a slider in another
// mixer would expect to see it here.
constexpr auto kNotifyLimit = 500ms;

// The server side of one mixer destination: the sink for playback, its
// monitor (the default source) for recording.
struct ServerSide {
    // Index of the mixer destination on this side: 0 is playback and 1 is recording. The tests
    // hand it to ControlOf, so it must agree with the order in which the driver numbers its
    // destinations.
    mm::DWORD destination;
    const char* kind;  // "sink" or "source"
    const char* name;

    // The text goes into the command unquoted, so "30% 60%" reaches pactl as two arguments, left
    // then right, while a single figure sets both channels. Shell waits for pactl to end and fails
    // the test if pactl reports an error.
    void SetVolume(const std::string& volumes) const {
        Shell(std::string("pactl set-") + kind + "-volume " + name + " " + volumes);
    }
    void SetMute(bool mute) const {
        Shell(std::string("pactl set-") + kind + "-mute " + name + (mute ? " 1" : " 0"));
    }
    // The raw PulseAudio volume of front-left and front-right (65536 = 100%).
    std::array<long, 2> Volume() const { return ServerVolume(kind, name); }
    bool Muted() const { return ServerMuted(kind, name); }
};

const ServerSide kPlaybackSide{0, "sink", "kolebnik_sink"};
const ServerSide kRecordingSide{1, "source", "kolebnik_sink.monitor"};

// The sides whose server volume and mute the mixer's controls are.
std::vector<const ServerSide*> MixedSides() {
    // On the PipeWire ALSA route the recording control is a volume of its own, so comparing it
    // with the monitor's would fail; only the playback side is left to check there.
    if (realdevice::RecordingMixerIsTheMonitor()) {
        return {&kPlaybackSide, &kRecordingSide};
    }
    return {&kPlaybackSide};
}

// Success, or the driver's words for the failure.
template <typename Words>
::testing::AssertionResult Ok(mm::MMRESULT result, Words words) {
    // The words callable is called for a failure alone, and its text goes into the assertion
    // message next to the numeric code.
    if (result == mm::MMSYSERR_NOERROR) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "code " << result << ": " << words(result);
}

// The mixer's value for a raw PulseAudio volume, computed here on its own.
mm::DWORD Expected(long raw) {
    // 65536 gives 65535, and 26214 (40%) gives 26213.6, rounded to 26214. A channel that
    // ServerVolume did not find stays -1 and wraps here to a huge unsigned number, so the
    // comparison with it fails instead of passing by chance.
    return static_cast<mm::DWORD>(std::lround(raw * 65535.0 / 65536));
}

// Stands in for the front and notes what the driver reports. The mutex guards both the list and
// the count, because a report may arrive while the test's own thread is waiting or reading.
class RecordingPort : public mm::MixerPort {
  public:
    // Repeated reports of one control are kept, in the order they came. The waiting test is woken
    // for any control and looks for its own ID itself.
    void ControlChanged(mm::DWORD controlId) override {
        const std::lock_guard lock(mutex_);
        changed_.push_back(controlId);
        arrived_.notify_all();
    }
    // Counts instead of setting a flag, so that a test can tell a loss told once from one told
    // again and again.
    void DeviceLost() override {
        const std::lock_guard lock(mutex_);
        ++losses_;
        arrived_.notify_all();
    }
    // Some seconds: the watcher looks at a quiet device once a second, and a dying server may
    // take a while to drop its clients.
    bool WaitForLoss() {
        // The predicate is looked at before the first wait, so a loss that was told before this
        // call counts too.
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, realdevice::kPatience, [&] { return losses_ > 0; });
    }
    int Losses() {
        const std::lock_guard lock(mutex_);
        return losses_;
    }
    // Finds any report since the last Taken, even one that came before this call, and leaves it in
    // the list. A test that wants to see a new change must therefore call Taken before it makes
    // that change.
    bool WaitFor(mm::DWORD controlId) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, kNotifyLimit, [&] { return Seen(controlId); });
    }
    // Answers at once from what has arrived so far; for a report that is still on its way use
    // WaitFor.
    bool Reported(mm::DWORD controlId) {
        const std::lock_guard lock(mutex_);
        return Seen(controlId);
    }
    // Hands over the reports and empties the list under one lock, so a report that arrives
    // meanwhile lands either in the result or in the new list and is not lost.
    std::vector<mm::DWORD> Taken() {
        const std::lock_guard lock(mutex_);
        return std::exchange(changed_, {});
    }

  private:
    // Takes no lock, so the caller must hold mutex_. The predicate in WaitFor qualifies, since
    // wait_for runs it with the lock held. Locking here would lock a std::mutex twice from one
    // thread.
    bool Seen(mm::DWORD controlId) const {
        return std::find(changed_.begin(), changed_.end(), controlId) != changed_.end();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<mm::DWORD> changed_;
    int losses_ = 0;
};

TEST(AlsaMixerScale, MapsRawRangesToTheMixerRangeAndBack) {
    struct Case {
        long min, max, raw;
        mm::DWORD volume;
    };
    // The formula is (raw - min) * 65535 / (max - min), rounded: 44 in 0..87 gives 33144.1, so
    // 33144. Raw values outside the range are held to its ends (200 gives 65535, -5 gives 0), and
    // the range 5..5, which would divide by zero, gives 0.
    const Case cases[] = {
        {0, 65536, 0, 0},          {0, 65536, 65536, 65535}, {0, 65536, 26214, 26214},
        {0, 87, 87, 65535},        {0, 87, 44, 33144},       {-10239, 400, -10239, 0},
        {-10239, 400, 400, 65535}, {0, 2, 1, 32768},  // 32767.5: halves to even
        {0, 87, 200, 65535},       {0, 87, -5, 0},           {5, 5, 5, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToMixerVolume(c.raw, c.min, c.max), c.volume)
            << c.raw << " in " << c.min << ".." << c.max;
    }
    // The way back: the ends of the mixer's range must meet the ends of the raw range exactly,
    // also where the raw minimum is negative.
    EXPECT_EQ(ToAlsaVolume(65535, -10239, 400), 400);
    EXPECT_EQ(ToAlsaVolume(0, -10239, 400), -10239);
    EXPECT_EQ(ToAlsaVolume(70000, 0, 87), 87);
    EXPECT_EQ(ToAlsaVolume(32768, 0, 65536), 32769);
    EXPECT_EQ(ToAlsaVolume(100, 5, 5), 5);
    // Where the raw range is at least as fine as the mixer's, every value
    // survives a write and a read (the capability report relies on it).
    for (mm::DWORD volume = 0; volume <= 65535; ++volume) {
        // The write is off by at most half a raw step, and the read shrinks that error by
        // 65535/65536 to less than half a mixer step, so rounding finds the same volume again.
        ASSERT_EQ(ToMixerVolume(ToAlsaVolume(volume, 0, 65536), 0, 65536), volume);
    }
}

// Elements as a sound card's driver might offer them, in the card's order. The keys are
// named: from nested braces alone GCC 12's optimiser takes their strings for uninitialised.
std::vector<ElementInfo> CardElements() {
    // In the facts the first flag stands for a volume, the second for a switch, and the third
    // value is the channel count. Each element below carries its playback facts first and its
    // recording facts second; none means it has nothing on that side.
    const ElementFacts none;
    const ElementFacts stereo{true, true, 2, 87};
    const ElementFacts volumeOnly{true, false, 2, 255};
    const ElementFacts monoSwitch{false, true, 1, 0};
    return {
        {ElementKey{"Master", 0}, "Master", stereo, none},
        {ElementKey{"Headphone", 0}, "Headphone", stereo, none},
        {ElementKey{"PCM", 0}, "PCM", volumeOnly, none},
        {ElementKey{"Mic", 0}, "Mic", stereo, monoSwitch},
        {ElementKey{"Beep", 0}, "Beep", monoSwitch, none},
        {ElementKey{"Input Source", 0}, "Input Source", none, none},
        {ElementKey{"Capture", 0}, "Capture", none, stereo},
        {ElementKey{"Mic", 1}, "Mic 1", none, {true, false, 1, 63}},
    };
}

// One card's elements in, the whole table of lines out. The table also fixes the numbering: line
// IDs count from 0 in the table's order, and control IDs run from 1 to 13 across both
// destinations.
TEST(AlsaMixerMap, GroupsElementsIntoPlaybackAndRecording) {
    using K = ControlKind;
    struct Line {
        mm::DWORD destination;
        // Empty for a destination's own line, otherwise the index of the source within that
        // destination, which starts again at 0 for each of them.
        std::optional<mm::DWORD> source;
        const char* name;
        mm::DWORD channels;
        mm::DWORD connections;
        std::vector<std::pair<mm::DWORD, K>> controls;
    };
    // Master becomes the playback line itself and is not repeated as a source, which leaves four
    // connections. Mic has facts on both sides and so appears twice: with two channels, a volume
    // and a mute for playback, and with one channel and a mute for recording. Input Source has
    // neither volume nor switch and gets no line.
    const Line expected[] = {
        {0, std::nullopt, "Playback", 2, 4, {{1, K::Volume}, {2, K::Mute}}},
        {0, 0, "Headphone", 2, 0, {{3, K::Volume}, {4, K::Mute}}},
        {0, 1, "PCM", 2, 0, {{5, K::Volume}}},
        {0, 2, "Mic", 2, 0, {{6, K::Volume}, {7, K::Mute}}},
        {0, 3, "Beep", 1, 0, {{8, K::Mute}}},
        // "Capture" is the recording side's own line although "Mic" comes first.
        {1, std::nullopt, "Recording", 2, 2, {{9, K::Volume}, {10, K::Mute}, {11, K::Peak}}},
        {1, 0, "Mic", 1, 0, {{12, K::Mute}}},
        {1, 1, "Mic 1", 1, 0, {{13, K::Volume}}},
    };
    const AlsaMixerMap map(CardElements());
    ASSERT_EQ(map.DestinationCount(), 2u);
    ASSERT_EQ(map.Lines().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& want = expected[i];
        // The expected rows are looked up by destination and source, not by position; the check of
        // the ID against i then proves that the map numbers the lines in this same order.
        const MixerLineEntry* line = want.source ? map.Source(want.destination, *want.source)
                                                 : map.Destination(want.destination);
        ASSERT_NE(line, nullptr) << want.name;
        EXPECT_EQ(line->name, want.name);
        EXPECT_EQ(line->id, i) << want.name;
        EXPECT_EQ(line->channels, want.channels) << want.name;
        EXPECT_EQ(line->connections, want.connections) << want.name;
        std::vector<std::pair<mm::DWORD, K>> controls;
        for (const auto& control : line->controls) {
            controls.emplace_back(control.id, control.kind);
            // Compares addresses: looking up a control must lead to the very entry that Source or
            // Destination returned, not to an equal copy.
            EXPECT_EQ(map.Control(control.id).line, line);
        }
        EXPECT_EQ(controls, want.controls) << want.name;
    }
    // The destinations bear fixed names, while the label keeps the name of the card's element that
    // was chosen for them.
    EXPECT_EQ(map.Destination(0)->label, "Master");
    EXPECT_EQ(map.Destination(1)->label, "Capture");
    // One past the last playback source, and below it one past the last control ID: both lookups
    // answer with null pointers.
    EXPECT_EQ(map.Source(0, 4), nullptr);
    EXPECT_EQ(map.Control(14).control, nullptr);
}

TEST(AlsaMixerMap, KeepsBothDestinationsWhileAnyElementExists) {
    const ElementFacts none;
    // A single element that can only record. Its volume and switch become the first two controls
    // of the recording line, so the peak meter is found at index 2.
    const AlsaMixerMap captureOnly({{ElementKey{"Mic", 0}, "Mic", none, {true, true, 2, 31}}});
    ASSERT_EQ(captureOnly.DestinationCount(), 2u);
    const MixerLineEntry* playback = captureOnly.Destination(0);
    EXPECT_EQ(playback->name, "Playback");
    EXPECT_TRUE(playback->controls.empty());
    EXPECT_EQ(playback->connections, 0u);
    // The meter needs no element: it shows what the capture thread saw.
    ASSERT_EQ(captureOnly.Destination(1)->controls.size(), 3u);
    EXPECT_EQ(captureOnly.Destination(1)->controls[2].kind, ControlKind::Peak);

    // An element without volume and switch on either side does not count: the mixer then has no
    // destination at all, and no peak meter either.
    const AlsaMixerMap enumOnly({{ElementKey{"Input Source", 0}, "Input Source", none, none}});
    EXPECT_EQ(enumOnly.DestinationCount(), 0u);
    EXPECT_TRUE(enumOnly.Lines().empty());
}

class AlsaMixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server outlives the single test, so each one starts from full volume and unmuted.
        // The tests rely on it: a first step to 40% or to mute must be a real change, or there
        // would be nothing to report.
        for (const auto* side : {&kPlaybackSide, &kRecordingSide}) {
            side->SetVolume("100%");
            side->SetMute(false);
        }
        ASSERT_GE(mixers_.Count(), 1u) << "no mixer opens: is the sound server running?";
        ASSERT_TRUE(Ok(mixers_.Open(0, port_, mixer_)));
    }
    void TearDown() override {
        // GoogleTest runs this even after a fatal failure in SetUp, when no mixer was opened.
        // After ReportsNothingOnceClosed it closes the device a second time, so Close has to put
        // up with being repeated.
        if (mixer_) {
            mixer_->Close();
        }
    }

    mm::MIXERLINEA Destination(mm::DWORD destination) {
        mm::MIXERLINEA line{};
        line.cbStruct = sizeof(line);
        line.dwDestination = destination;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
        // functions. After a failure the caller goes on with whatever the call left in the zeroed
        // line.
        EXPECT_EQ(mixer_->GetLineInfo(line, mm::MIXER_GETLINEINFOF_DESTINATION),
                  mm::MMSYSERR_NOERROR);
        return line;
    }
    std::vector<mm::MIXERCONTROLA> Controls(const mm::MIXERLINEA& line) {
        // The buffer must have exactly as many entries as the line has controls, since a request
        // for all of them is refused with any larger count. The 0 in the request is the control
        // ID, which has no meaning when all are asked for.
        std::vector<mm::MIXERCONTROLA> controls(line.cControls);
        mm::MIXERLINECONTROLSA request{sizeof(request),           line.dwLineID,  0, line.cControls,
                                       sizeof(mm::MIXERCONTROLA), controls.data()};
        EXPECT_EQ(mixer_->GetLineControls(request, mm::MIXER_GETLINECONTROLSF_ALL),
                  mm::MMSYSERR_NOERROR);
        return controls;
    }
    mm::DWORD ControlOf(mm::DWORD destination, mm::DWORD type) {
        for (const auto& control : Controls(Destination(destination))) {
            if (control.dwControlType == type) {
                return control.dwControlID;
            }
        }
        ADD_FAILURE() << "destination " << destination << " has no control of type " << type;
        // No real control has this ID, as ListsPlaybackAndRecordingWithTheirControls checks, so
        // calls that use it are refused with MIXERR_INVALCONTROL instead of touching some other
        // control.
        return 65535;
    }
    // One value is exchanged per channel, or a single one when channels is 1. The array has room
    // for two, so the driver must refuse a count of 3 before it writes anything.
    mm::MMRESULT Get(mm::DWORD controlId, std::array<mm::DWORD, 2>& values,
                     mm::DWORD channels = 2) {
        mm::MIXERCONTROLDETAILS details{sizeof(details),   controlId,    channels, 0,
                                        sizeof(mm::DWORD), values.data()};
        return mixer_->GetControlDetails(details, mm::MIXER_GETCONTROLDETAILSF_VALUE);
    }
    mm::MMRESULT Set(mm::DWORD controlId, std::array<mm::DWORD, 2> values, mm::DWORD channels = 2) {
        mm::MIXERCONTROLDETAILS details{sizeof(details),   controlId,    channels, 0,
                                        sizeof(mm::DWORD), values.data()};
        return mixer_->SetControlDetails(details, mm::MIXER_SETCONTROLDETAILSF_VALUE);
    }

    ::testing::AssertionResult Ok(mm::MMRESULT result) const {
        // The qualification is needed: inside the class this member hides the template of the same
        // name. The lambda looks the code up in the failures of the shared state that the mixers
        // were built with.
        return alsa::Ok(result, [this](mm::MMRESULT code) { return shared_.failures.Text(code); });
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // open mixer goes before the port it was given, and the mixers go before the shared state they
    // were constructed with.
    AlsaShared shared_;
    AlsaMixers mixers_{shared_};
    RecordingPort port_;
    std::unique_ptr<mm::MixerDevice> mixer_;
};

TEST_F(AlsaMixerTest, ListsPlaybackAndRecordingWithTheirControls) {
    mm::MIXERCAPSA caps{};
    ASSERT_EQ(mixers_.Caps(0, caps), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(caps.szPname, DefaultMixerName());
    EXPECT_EQ(caps.cDestinations, 2u);

    struct Expect {
        const char* name;
        mm::DWORD componentType;
        std::vector<mm::DWORD> controlTypes;
    };
    const Expect expected[] = {
        {"Playback",
         mm::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
         {mm::MIXERCONTROL_CONTROLTYPE_VOLUME, mm::MIXERCONTROL_CONTROLTYPE_MUTE}},
        {"Recording",
         mm::MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
         {mm::MIXERCONTROL_CONTROLTYPE_VOLUME, mm::MIXERCONTROL_CONTROLTYPE_MUTE,
          mm::MIXERCONTROL_CONTROLTYPE_PEAKMETER}},
    };
    std::vector<mm::DWORD> ids;
    for (mm::DWORD d = 0; d < 2; ++d) {
        const auto line = Destination(d);
        EXPECT_EQ(line.dwDestination, d);
        EXPECT_STREQ(line.szName, expected[d].name);
        EXPECT_EQ(line.dwComponentType, expected[d].componentType);
        EXPECT_EQ(line.cChannels, 2u);
        // The server's plugin has one element per direction: no sources.
        EXPECT_EQ(line.cConnections, 0u);
        std::vector<mm::DWORD> types;
        for (const auto& control : Controls(line)) {
            types.push_back(control.dwControlType);
            ids.push_back(control.dwControlID);
        }
        EXPECT_EQ(types, expected[d].controlTypes) << expected[d].name;
    }
    // After sorting, equal IDs are neighbours, so adjacent_find finds any repeat across both
    // destinations. The largest ID is then at the back and must stay below the 65535 that
    // ControlOf returns for a miss.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "control IDs repeat";
    EXPECT_LT(ids.back(), 65535u);

    mm::MIXERLINEA missing{};
    missing.cbStruct = sizeof(missing);
    // One past the last destination. Afterwards the same structure asks for source 0 of the
    // playback line, which does not exist either, because that line has no connections.
    missing.dwDestination = 2;
    EXPECT_EQ(mixer_->GetLineInfo(missing, mm::MIXER_GETLINEINFOF_DESTINATION),
              mm::MIXERR_INVALLINE);
    missing.dwDestination = 0;
    missing.dwSource = 0;
    EXPECT_EQ(mixer_->GetLineInfo(missing, mm::MIXER_GETLINEINFOF_SOURCE), mm::MIXERR_INVALLINE);
}

TEST_F(AlsaMixerTest, VolumeAndMuteFollowTheServerAndAreReported) {
    for (const auto* side : MixedSides()) {
        SCOPED_TRACE(side->kind);
        const mm::DWORD volume = ControlOf(side->destination, mm::MIXERCONTROL_CONTROLTYPE_VOLUME);
        const mm::DWORD mute = ControlOf(side->destination, mm::MIXERCONTROL_CONTROLTYPE_MUTE);
        for (const char* volumes : {"40%", "30% 60%", "0%"}) {
            SCOPED_TRACE(volumes);
            // Drops the reports of earlier steps. Otherwise WaitFor would be content with an old
            // one, and the check that no mute was reported would not speak for this step alone.
            port_.Taken();
            side->SetVolume(volumes);
            EXPECT_TRUE(port_.WaitFor(volume));
            // The expected value comes from the raw volume the server holds now, so how pactl
            // rounds a percentage does not matter. The driver may differ from it by one step.
            const auto raw = side->Volume();
            std::array<mm::DWORD, 2> values{};
            ASSERT_TRUE(Ok(Get(volume, values)));
            EXPECT_NEAR(values[0], Expected(raw[0]), 1);
            EXPECT_NEAR(values[1], Expected(raw[1]), 1);
            EXPECT_FALSE(port_.Reported(mute));
        }
        side->SetMute(true);
        EXPECT_TRUE(port_.WaitFor(mute));
        std::array<mm::DWORD, 2> muted{};
        // A mute is asked for as one value for the whole line, so only the first element is filled
        // and checked.
        ASSERT_EQ(Get(mute, muted, 1), mm::MMSYSERR_NOERROR);
        EXPECT_EQ(muted[0], 1u);
    }
}

TEST_F(AlsaMixerTest, WritesReachTheServerAndAreReported) {
    struct Case {
        std::array<mm::DWORD, 2> values;
        mm::DWORD channels;
        std::array<long, 2> raw;
    };
    // Each case differs from the volume before it, starting at 100% on both channels, so there is
    // a change to report every time. In the second case the count of 1 makes the driver ignore the
    // 0 and set both channels to 26214 (26214.4 before rounding).
    const Case cases[] = {
        {{65535, 0}, 2, {65536, 0}},
        {{26214, 0}, 1, {26214, 26214}},  // one value sets both channels
        {{0, 65535}, 2, {0, 65536}},
    };
    for (const auto* side : MixedSides()) {
        SCOPED_TRACE(side->kind);
        const mm::DWORD volume = ControlOf(side->destination, mm::MIXERCONTROL_CONTROLTYPE_VOLUME);
        const mm::DWORD mute = ControlOf(side->destination, mm::MIXERCONTROL_CONTROLTYPE_MUTE);
        for (const auto& c : cases) {
            port_.Taken();
            ASSERT_TRUE(Ok(Set(volume, c.values, c.channels)));
            // Read straight after Set without any waiting: the write must have reached the server
            // by the time the call returns.
            EXPECT_EQ(side->Volume(), c.raw);
            EXPECT_TRUE(port_.WaitFor(volume)) << "own write not reported";
        }
        ASSERT_EQ(Set(mute, {1, 0}, 1), mm::MMSYSERR_NOERROR);
        EXPECT_TRUE(side->Muted());
        ASSERT_EQ(Set(mute, {0, 0}, 1), mm::MMSYSERR_NOERROR);
        EXPECT_FALSE(side->Muted());
    }
}

TEST_F(AlsaMixerTest, OutputVolumeIsThePlaybackLine) {
    // The low word is the left channel and the high word the right: 0x8000 is 32768 and becomes
    // raw 32769, while 0x4000 is 16384 and stays 16384 (16384.25 before rounding).
    ASSERT_TRUE(Ok(mixers_.SetPlaybackVolume(0, 0x40008000u)));
    EXPECT_EQ(kPlaybackSide.Volume(), (std::array<long, 2>{32769, 16384}));
    kPlaybackSide.SetVolume("40%");
    mm::DWORD both = 0;
    ASSERT_TRUE(Ok(mixers_.GetPlaybackVolume(0, both)));
    EXPECT_NEAR(both & 0xFFFFu, 26214, 1);
    EXPECT_NEAR(both >> 16, 26214, 1);
    // The capability report's probe writes a volume 10 up and expects to read
    // exactly that back.
    for (const mm::DWORD volume : {0x0005000Au, 0xFFFF0000u, 0x0001FFFEu}) {
        ASSERT_TRUE(Ok(mixers_.SetPlaybackVolume(0, volume)));
        ASSERT_TRUE(Ok(mixers_.GetPlaybackVolume(0, both)));
        EXPECT_EQ(both, volume);
    }
    // The device IDs run from 0 to Count() - 1, so the count itself is the first invalid one.
    EXPECT_EQ(mixers_.GetPlaybackVolume(mixers_.Count(), both), mm::MMSYSERR_BADDEVICEID);
}

TEST_F(AlsaMixerTest, PeakMeterShowsTheLastCapturedBlock) {
    const mm::DWORD peak = ControlOf(1, mm::MIXERCONTROL_CONTROLTYPE_PEAKMETER);
    // Publishes the pair directly into the shared state, so the test needs no running capture. The
    // meter must hand out these values unchanged, left first.
    shared_.peak.Publish({1234, 32768});
    std::array<mm::DWORD, 2> values{};
    ASSERT_EQ(Get(peak, values), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(values, (std::array<mm::DWORD, 2>{1234, 32768}));
    shared_.peak.Publish({7, 9});
    values = {};
    // With a single channel asked for, the meter gives the first value, 7, and not the larger of
    // the two. Writing to it is refused, since a meter can only be read.
    ASSERT_EQ(Get(peak, values, 1), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(values[0], 7u);
    EXPECT_EQ(Set(peak, {1, 1}), mm::MMSYSERR_NOTSUPPORTED);
}

TEST_F(AlsaMixerTest, RefusesRequestsThatDoNotFit) {
    const mm::DWORD volume = ControlOf(0, mm::MIXERCONTROL_CONTROLTYPE_VOLUME);
    std::array<mm::DWORD, 2> values{};
    // The line has two channels, so neither 0 nor 3 values fit it.
    EXPECT_EQ(Get(volume, values, 0), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(Get(volume, values, 3), mm::MMSYSERR_INVALPARAM);
    EXPECT_EQ(Get(65535, values), mm::MIXERR_INVALCONTROL);
    EXPECT_EQ(Set(65535, values), mm::MIXERR_INVALCONTROL);

    auto line = Destination(0);
    // The buffer really has room for the extra entry, so the refusal is about the count alone,
    // which must match the line's number of controls.
    std::vector<mm::MIXERCONTROLA> controls(line.cControls + 1);
    mm::MIXERLINECONTROLSA request{sizeof(request),           line.dwLineID,  0, line.cControls + 1,
                                   sizeof(mm::MIXERCONTROLA), controls.data()};
    EXPECT_EQ(mixer_->GetLineControls(request, mm::MIXER_GETLINECONTROLSF_ALL),
              mm::MMSYSERR_INVALPARAM);
    // The count is still one too high here, yet the error names the line: the driver must look up
    // the line before it compares the count.
    request.dwLineID = 1000;
    EXPECT_EQ(mixer_->GetLineControls(request, mm::MIXER_GETLINECONTROLSF_ALL),
              mm::MIXERR_INVALLINE);
}

// The server's death reaches the client once, without a write to find it out; a write then
// fails with words, and a mixer opened after the restart works again.
TEST_F(AlsaMixerTest, TellsOfItsLossOnceWhenTheServerDies) {
    if (realdevice::SoundRoute() == realdevice::Route::PipeWireAlsa) {
        GTEST_SKIP() << realdevice::kMixerHangsOnPipeWireAlsa;
    }
    // Looked up while the server still answers. The same ID is used again after the reopening,
    // which works because IDs follow from the order of the elements and the plugin offers the same
    // ones again.
    const mm::DWORD volume = ControlOf(0, mm::MIXERCONTROL_CONTROLTYPE_VOLUME);
    realdevice::ServerOutage outage;
    ASSERT_TRUE(outage.Killed());
    // Must come before the write below; otherwise the failed write could be what revealed the
    // loss, and the test would not show that the watcher finds it unaided.
    ASSERT_TRUE(port_.WaitForLoss()) << "the loss was never told";
    const mm::MMRESULT refused = Set(volume, {32768, 32768});
    EXPECT_NE(refused, mm::MMSYSERR_NOERROR);
    EXPECT_FALSE(shared_.failures.Text(refused).empty());
    ASSERT_TRUE(outage.Restart());
    std::this_thread::sleep_for(1500ms);  // past the watcher's next look
    EXPECT_EQ(port_.Losses(), 1);
    // The lost device is given up before a new one is opened on the same port. The server's
    // restart alone does not revive it.
    mixer_->Close();
    mixer_.reset();
    ASSERT_TRUE(Ok(mixers_.Open(0, port_, mixer_)));
    EXPECT_TRUE(Ok(Set(volume, {32768, 32768})));
    // The tolerance is needed: 32768 is written as raw 32769.
    EXPECT_NEAR(kPlaybackSide.Volume()[0], 32768, 1);
}

TEST_F(AlsaMixerTest, ReportsNothingOnceClosed) {
    const mm::DWORD volume = ControlOf(0, mm::MIXERCONTROL_CONTROLTYPE_VOLUME);
    kPlaybackSide.SetVolume("50%");
    // Proves first that this mixer does report changes; without it the silence after Close would
    // show nothing.
    ASSERT_TRUE(port_.WaitFor(volume));
    mixer_->Close();
    // Emptied after Close, not before, so that reports which were still arriving up to the close
    // are not held against it.
    port_.Taken();
    kPlaybackSide.SetVolume("20%");
    std::this_thread::sleep_for(3 * 100ms);
    EXPECT_TRUE(port_.Taken().empty());
}

// The whole way a change takes to the component: driver, front, posted message.
TEST(AlsaMixerFront, PostsControlChangesToTheMixersWindow) {
    // This test does not use the fixture, so it sets the starting volume itself; the later step to
    // 45% is then a real change.
    kPlaybackSide.SetVolume("100%");
    const platform::TSoundContext sound;
    const auto driver = std::make_shared<AlsaDriver>();
    mm::InstallDriver(driver);
    const auto Ok = [&](mm::MMRESULT result) {
        return alsa::Ok(result, [&](mm::MMRESULT code) { return driver->ErrorText(code); });
    };
    std::vector<platform::TMessage> received;
    // The handler writes into received by reference, so the window has to be deallocated before
    // that vector goes out of scope.
    const platform::HWND window =
        platform::AllocateHWnd([&](platform::TMessage& message) { received.push_back(message); });
    ASSERT_GE(mm::mixerGetNumDevs(), 1u);
    mm::MIXERCAPSA caps{};
    ASSERT_TRUE(Ok(mm::mixerGetDevCapsA(0, &caps, sizeof(caps))));
    EXPECT_EQ(caps.szPname, DefaultMixerName());
    mm::HMIXER mixer = nullptr;
    ASSERT_TRUE(Ok(mm::mixerOpen(&mixer, 0, window, 0, mm::CALLBACK_WINDOW)));

    mm::MIXERLINEA line{};
    line.cbStruct = sizeof(line);
    ASSERT_TRUE(Ok(mm::mixerGetLineInfoA(mixer, &line, mm::MIXER_GETLINEINFOF_DESTINATION)));
    std::vector<mm::MIXERCONTROLA> controls(line.cControls);
    mm::MIXERLINECONTROLSA request{sizeof(request),           line.dwLineID,  0, line.cControls,
                                   sizeof(mm::MIXERCONTROLA), controls.data()};
    ASSERT_TRUE(Ok(mm::mixerGetLineControlsA(mixer, &request, mm::MIXER_GETLINECONTROLSF_ALL)));
    ASSERT_FALSE(controls.empty());
    // The driver lists a line's volume before its mute, so the first control is the one to watch;
    // the next line makes sure of it.
    const mm::DWORD volume = controls[0].dwControlID;
    ASSERT_EQ(controls[0].dwControlType, mm::MIXERCONTROL_CONTROLTYPE_VOLUME);

    kPlaybackSide.SetVolume("45%");
    // The message must carry the mixer's handle in WParam and the control's ID in LParam; other
    // messages the window receives are passed over.
    const auto posted = [&] {
        return std::any_of(received.begin(), received.end(), [&](const platform::TMessage& m) {
            return m.Msg == mm::MM_MIXM_CONTROL_CHANGE &&
                   m.WParam == reinterpret_cast<platform::WPARAM>(mixer) &&
                   static_cast<mm::DWORD>(m.LParam) == volume;
        });
    };
    // Posted messages reach the window's handler only when this thread dispatches them, so
    // sleeping alone would not do; each round dispatches and then pauses briefly until the message
    // is there or the limit has passed.
    EXPECT_TRUE(testing::RepeatUntil(
        posted,
        [] {
            platform::DispatchPostedMessages();
            std::this_thread::sleep_for(5ms);
        },
        kNotifyLimit));

    // The output device's volume is the playback line's.
    mm::DWORD both = 0;
    ASSERT_TRUE(Ok(mm::waveOutGetVolume(mm::WaveOutDeviceAsHandle(0), &both)));
    EXPECT_NEAR(both & 0xFFFFu, Expected(kPlaybackSide.Volume()[0]), 1);
    // Left 0 and right 65535, which the server must hold as raw 0 and 65536.
    ASSERT_TRUE(Ok(mm::waveOutSetVolume(mm::WaveOutDeviceAsHandle(0), 0xFFFF0000u)));
    EXPECT_EQ(kPlaybackSide.Volume(), (std::array<long, 2>{0, 65536}));

    // The mixer is closed while its window still exists, so no change can be posted to a window
    // that is gone.
    EXPECT_TRUE(Ok(mm::mixerClose(mixer)));
    platform::DeallocateHWnd(window);
}

}  // namespace
}  // namespace kolebnik::alsa
