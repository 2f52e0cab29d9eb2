// The mixer console of the full window: the destination and source boxes, the two volume bars,
// Link and Mute, against a simulated mixer whose controls the test reads and changes from
// outside.

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <limits>

#include "tests/gui/PanelTestSupport.h"
#include "ui/VolumeScale.h"

namespace kolebnik::ui {
namespace {

using Values = std::vector<mm::DWORD>;

TEST(VolumeScale, HalfWayPositionsAndTheEnds) {
    struct Case {
        int position;
        std::uint16_t value;
    };
    const Case cases[] = {{0, 65535},  {10, 58981}, {25, 49151}, {30, 45874}, {50, 32767},
                          {70, 19660}, {90, 6554},  {100, 0},    {-3, 65535}, {104, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(VolumeValue(c.position), c.value) << c.position;
    }
}

TEST(VolumeScale, EveryPositionComesBackAndEveryValueFindsTheNearest) {
    for (int p = 0; p <= 100; ++p) {
        EXPECT_EQ(VolumePosition(VolumeValue(p)), p) << p;
    }
    for (int v = 0; v <= 65535; ++v) {
        const auto nearest = std::lround((65535 - v) * 100.0 / 65535);
        ASSERT_EQ(VolumePosition(static_cast<std::uint16_t>(v)), nearest) << v;
    }
}

// Where long double is the 64-bit-significand format, its product is the definition.
TEST(VolumeScale, EqualsTheProductInFloatingPointOfSixtyFourBits) {
    if (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not the 64-bit-significand format here";
    }
    for (int p = 0; p <= 100; ++p) {
        EXPECT_EQ(VolumeValue(p), std::llrintl((100 - p) * 655.35L)) << p;
    }
}

// Control IDs of the mixer below.
constexpr mm::DWORD kMasterVolume = 1;
constexpr mm::DWORD kMasterMute = 2;
constexpr mm::DWORD kPcmVolume = 3;
constexpr mm::DWORD kMonoVolume = 5;
constexpr mm::DWORD kCaptureVolume = 7;
constexpr mm::DWORD kMicVolume = 8;

// Destination 0 "Playback": its own line Master, sources PCM and a one-channel line, all with a
// mute; destination 1 "Recording": its own line and Mic (one channel), neither with a mute.
sim::SimMixer ConsoleMixer() {
    using sim::SimControl;
    sim::SimMixer mixer;
    mixer.destinations.push_back(
        {"Playback",
         {"Master",
          mm::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
          2,
          {SimControl::Volume(kMasterVolume, {65535, 65535}), SimControl::Mute(kMasterMute, true)}},
         {{"PCM",
           mm::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
           2,
           {SimControl::Volume(kPcmVolume, {40000, 20000}), SimControl::Mute(4, false)}},
          {"Mono",
           mm::MIXERLINE_COMPONENTTYPE_SRC_LINE,
           1,
           {SimControl::Volume(kMonoVolume, {45874}), SimControl::Mute(6, false)}}}});
    mixer.destinations.push_back({"Recording",
                                  {"Capture",
                                   mm::MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                                   2,
                                   {SimControl::Volume(kCaptureVolume, {32767, 32767})}},
                                  {{"Mic",
                                    mm::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
                                    1,
                                    {SimControl::Volume(kMicVolume, {6554})}}}});
    return mixer;
}

class MixerConsoleTest : public testing::PanelTest {
  protected:
    void Open(std::vector<sim::SimMixer> mixers = {ConsoleMixer()}) {
        sim_->SetMixers(std::move(mixers));
        PanelTest::Open();
        CountNotifications();
    }

    // The window becomes the active window, as when the user brings it to the front.
    void Activate() {
        form_->show();
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        ASSERT_TRUE(Settle());
    }

    // The user picks an item from the box's list.
    void Choose(const char* box, int index) {
        auto* combo = Find<QComboBox>(box);
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        const QRect item = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        ASSERT_EQ(combo->currentIndex(), index);
        ASSERT_TRUE(Settle()) << "the handlers come to rest";
    }

    // An outside change, handled.
    void ChangeOutside(mm::DWORD control, Values values) {
        ASSERT_TRUE(sim_->ChangeControl(control, std::move(values)));
        ASSERT_TRUE(Settle()) << "the handlers come to rest";
    }

    int Bar(const char* name) { return Find<QScrollBar>(name)->value(); }
    void MoveBar(const char* name, int position) { Find<QScrollBar>(name)->setValue(position); }
    QCheckBox* Box(const char* name) { return Find<QCheckBox>(name); }
    void SetBox(const char* name, bool ticked) { Box(name)->setChecked(ticked); }

    // Changes the mixer announced: each is raised twice, once for the mixer handle and the
    // control, once for the line.
    int Notifications() const { return events_ / 2; }

  private:
    void CountNotifications() {
        audio::TAudio* audio = form_->Audio();
        audio->OnMixerChange = [this, handler = audio->OnMixerChange](std::uint16_t d,
                                                                      std::uint16_t s) {
            ++events_;
            handler(d, s);
        };
    }

    int events_ = 0;
};

// Showing a line never writes it: not at activation, not when another application changes
// it, with Link ticked or not. Master at 65535 / 49151, muted: the bars show each channel, and
// the mixer keeps its balance.
TEST_F(MixerConsoleTest, ShowingTheChosenLineWritesNothingBack) {
    sim::SimMixer mixer = ConsoleMixer();
    mixer.destinations[0].line.controls[0].values = {65535, 49151};
    Open({mixer});
    EXPECT_EQ(Bar("LeftScroll"), 0);
    Activate();
    EXPECT_EQ(Bar("LeftScroll"), 0);
    EXPECT_EQ(Bar("RightScroll"), 25);
    EXPECT_TRUE(Box("cbMute")->isChecked());
    EXPECT_TRUE(Box("cbMute")->isEnabled());
    EXPECT_FALSE(Find<QScrollBar>("RightScroll")->isHidden());
    EXPECT_EQ(sim_->ControlValues(kMasterVolume), (Values{65535, 49151}));
    EXPECT_EQ(sim_->ControlValues(kMasterMute), (Values{1}));
    EXPECT_EQ(Notifications(), 0);
    form_->FormActivate();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Notifications(), 0);
    EXPECT_EQ(LogLines(), QStringList{});
}

// Another application sets a balance of 65535 / 32767 and then unmutes: the bars and Mute
// follow, and the only announcements are the outside ones.
TEST_F(MixerConsoleTest, OutsideChangeIsShownAndNotWrittenBack) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "Link " << link);
        Open();
        Activate();
        SetBox("cbLink", link);
        ASSERT_TRUE(Settle());
        const int before = Notifications();
        ChangeOutside(kMasterVolume, {65535, 32767});
        EXPECT_EQ(Bar("LeftScroll"), 0);
        EXPECT_EQ(Bar("RightScroll"), 50);
        EXPECT_TRUE(Box("cbMute")->isChecked());
        ChangeOutside(kMasterMute, {0});
        EXPECT_FALSE(Box("cbMute")->isChecked());
        EXPECT_EQ(sim_->ControlValues(kMasterVolume), (Values{65535, 32767}));
        EXPECT_EQ(sim_->ControlValues(kMasterMute), (Values{0}));
        EXPECT_EQ(Notifications() - before, 2) << "the two outside changes only";
        form_.reset();
    }
}

// A click in the trough below the thumb moves the bar by one step, and Link, ticked, brings
// the other bar along before any announcement.
TEST_F(MixerConsoleTest, TroughClickMovesOneStepAndLinkMovesTheOtherBarAtOnce) {
    Open();
    Activate();
    auto* left = Find<QScrollBar>("LeftScroll");
    QTest::mouseClick(left, Qt::LeftButton, {}, QPoint(left->width() / 2, left->height() * 3 / 4));
    EXPECT_EQ(Bar("LeftScroll"), 1);
    EXPECT_EQ(Bar("RightScroll"), 1) << "before the mixer announced the write";
    EXPECT_EQ(sim_->ControlValues(kMasterVolume), (Values{64880, 64880}));
}

TEST_F(MixerConsoleTest, BarMovesWriteTheLineWithAndWithoutLink) {
    Open();
    Activate();
    struct Case {
        bool link;
        const char* bar;
        int position;
        Values written;
        int left, right;  // the bars once the write has been announced
    };
    const Case cases[] = {
        {true, "LeftScroll", 25, {49151, 49151}, 25, 25},
        {false, "LeftScroll", 25, {49151, 65535}, 25, 0},
        {false, "LeftScroll", 50, {32767, 65535}, 50, 0},
        {false, "RightScroll", 90, {65535, 6554}, 0, 90},
        {true, "RightScroll", 90, {6554, 6554}, 90, 90},
        {false, "LeftScroll", 10, {58981, 65535}, 10, 0},
        {false, "RightScroll", 30, {65535, 45874}, 0, 30},
        {true, "LeftScroll", 70, {19660, 19660}, 70, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bar << " to " << c.position << ", Link " << c.link);
        SetBox("cbLink", false);
        ChangeOutside(kMasterVolume, {65535, 65535});
        SetBox("cbLink", c.link);
        ASSERT_TRUE(Settle());
        MoveBar(c.bar, c.position);
        EXPECT_EQ(sim_->ControlValues(kMasterVolume), c.written);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Bar("LeftScroll"), c.left);
        EXPECT_EQ(Bar("RightScroll"), c.right);
        EXPECT_EQ(sim_->ControlValues(kMasterVolume), c.written) << "at rest";
        EXPECT_EQ(sim_->ControlValues(kMasterMute), (Values{1})) << "the mute goes along";
    }
}

TEST_F(MixerConsoleTest, TickingLinkWhileTheBarsDifferGivesBothTheRightBar) {
    Open();
    Activate();
    SetBox("cbLink", false);
    ChangeOutside(kMasterVolume, {58981, 19660});
    ASSERT_EQ(Bar("LeftScroll"), 10);
    ASSERT_EQ(Bar("RightScroll"), 70);
    Box("cbLink")->click();
    EXPECT_EQ(sim_->ControlValues(kMasterVolume), (Values{19660, 19660}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Bar("LeftScroll"), 70);
}

TEST_F(MixerConsoleTest, MuteIsWrittenWithTheBars) {
    Open();
    Activate();
    SetBox("cbLink", false);
    ChangeOutside(kMasterVolume, {58981, 19660});
    Box("cbMute")->click();
    EXPECT_EQ(sim_->ControlValues(kMasterMute), (Values{0}));
    EXPECT_EQ(sim_->ControlValues(kMasterVolume), (Values{58981, 19660}));
    Box("cbMute")->click();
    EXPECT_EQ(sim_->ControlValues(kMasterMute), (Values{1}));
}

TEST_F(MixerConsoleTest, OneChannelLineHidesTheRightBar) {
    Open();
    Activate();
    Choose("SourceSel", 2);
    EXPECT_TRUE(Find<QScrollBar>("RightScroll")->isHidden());
    EXPECT_EQ(Bar("LeftScroll"), 30);
    EXPECT_EQ(Bar("RightScroll"), 30);
    EXPECT_TRUE(Box("cbMute")->isEnabled());
    EXPECT_FALSE(Box("cbMute")->isChecked());
    MoveBar("LeftScroll", 90);
    EXPECT_EQ(sim_->ControlValues(kMonoVolume), (Values{6554}));
    Choose("SourceSel", 0);
    EXPECT_FALSE(Find<QScrollBar>("RightScroll")->isHidden());
}

TEST_F(MixerConsoleTest, AnotherDestinationRefillsTheSources) {
    Open();
    Activate();
    auto* sources = Find<QComboBox>("SourceSel");
    ASSERT_EQ(sources->count(), 3);
    Choose("DestSel", 1);
    ASSERT_EQ(sources->count(), 2);
    EXPECT_EQ(sources->itemText(0), "Recording");
    EXPECT_EQ(sources->itemText(1), "Mic");
    EXPECT_EQ(sources->currentIndex(), 0);
    EXPECT_EQ(Bar("LeftScroll"), 50);
    EXPECT_EQ(Bar("RightScroll"), 50);
    EXPECT_FALSE(Box("cbMute")->isEnabled()) << "the line has no mute";
    EXPECT_FALSE(Box("cbMute")->isChecked());
    Choose("SourceSel", 1);
    EXPECT_EQ(Bar("LeftScroll"), 90);
    EXPECT_TRUE(Find<QScrollBar>("RightScroll")->isHidden());
    EXPECT_EQ(sim_->ControlValues(kMicVolume), (Values{6554}));
    EXPECT_EQ(sim_->ControlValues(kCaptureVolume), (Values{32767, 32767}));
}

TEST_F(MixerConsoleTest, OutsideChangeOfAnotherLineLeavesTheBars) {
    Open();
    Activate();
    ChangeOutside(kPcmVolume, {0, 0});
    EXPECT_EQ(Bar("LeftScroll"), 0);
    EXPECT_EQ(Bar("RightScroll"), 0);
    EXPECT_EQ(sim_->ControlValues(kMasterVolume), (Values{65535, 65535}));
    EXPECT_EQ(sim_->ControlValues(kPcmVolume), (Values{0, 0})) << "nothing written back";
    ChangeOutside(kMasterVolume, {32767, 32767});
    EXPECT_EQ(Bar("LeftScroll"), 50);
    EXPECT_EQ(Bar("RightScroll"), 50);
}

// The box's own line then answers with its flags only: Mute enabled, both bars shown, and the
// bars left where they were, so nothing is written.
TEST_F(MixerConsoleTest, TypedTextChoosesNoLine) {
    Open();
    Activate();
    Choose("DestSel", 1);
    Choose("SourceSel", 1);
    ASSERT_FALSE(Box("cbMute")->isEnabled());
    ASSERT_TRUE(Find<QScrollBar>("RightScroll")->isHidden());
    const int before = Notifications();
    auto* destinations = Find<QComboBox>("DestSel");
    QTest::keyClicks(destinations->lineEdit(), "Z");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(destinations->currentIndex(), -1);
    EXPECT_TRUE(destinations->currentText().endsWith("Z"))
        << destinations->currentText().toStdString();
    EXPECT_EQ(Find<QComboBox>("SourceSel")->count(), 0);
    EXPECT_EQ(Find<QComboBox>("SourceSel")->currentIndex(), -1);
    EXPECT_TRUE(Box("cbMute")->isEnabled());
    EXPECT_FALSE(Find<QScrollBar>("RightScroll")->isHidden());
    EXPECT_EQ(Bar("LeftScroll"), 90);
    EXPECT_EQ(Notifications(), before);
    EXPECT_EQ(LogLines(), QStringList{});
}

TEST_F(MixerConsoleTest, WithoutAMixerEveryBarMoveSaysSo) {
    Open({});
    Activate();
    EXPECT_EQ(Find<QComboBox>("DestSel")->currentIndex(), -1);
    EXPECT_EQ(Find<QComboBox>("SourceSel")->currentIndex(), -1);
    EXPECT_FALSE(Box("cbMute")->isEnabled());
    form_->Audio()->SetErrorMsg("an earlier failure");
    MoveBar("LeftScroll", 40);
    MoveBar("RightScroll", 60);
    EXPECT_EQ(LogLines(), (QStringList{"No mixer device is open", "No mixer device is open"}));
}

// A refused write is said in the driver's words; the mixer is then opened anew (its device may
// have come back from a loss nothing else told of) and the move written again.
TEST_F(MixerConsoleTest, FailedWriteIsLoggedAndTriedOnceMoreOnAReopenedMixer) {
    const QString refused =
        "Volume SetControlError in Mixer: Simulated sound device fault (driver code 1)";
    struct Case {
        const char* name;
        bool reopenFails;
        QStringList lines;
        Values written;
    };
    for (const Case& c :
         {Case{"reopened", false, {refused, "Mixer reopened"}, Values{52428, 52428}},
          Case{"not reopened",
               true,
               {refused,
                "The mixer did not open again: Could not open the mixer device: "
                "Simulated sound device fault (driver code 1)"},
               Values{65535, 65535}}}) {
        SCOPED_TRACE(c.name);
        Open();
        Activate();
        sim_->FailNext(sim::Op::MixerSetControlDetails, sim::SimDriver::SIMERR_FAULT);
        if (c.reopenFails) {
            sim_->FailNext(sim::Op::MixerOpen, sim::SimDriver::SIMERR_FAULT);
        }
        MoveBar("LeftScroll", 20);
        EXPECT_EQ(LogLines(), c.lines);
        EXPECT_EQ(sim_->ControlValues(kMasterVolume), c.written);
        form_.reset();
    }
}

}  // namespace
}  // namespace kolebnik::ui
