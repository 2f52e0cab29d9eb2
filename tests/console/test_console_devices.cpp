/*
 * Checks the device listing against the simulated driver: the test tone, ALSA's names when they
 * are wanted, and the mixers with their names or the reason there are none. The fixture installs
 * the driver before each test, and a test sets mixers or failures on it before asking for the
 * list. Expected texts are compared in full where the driver alone decides them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "console/DeviceList.h"
#include "platform/SoundContext.h"
#include "platform/mm/Driver.h"
#include "platform/sim/SimDriver.h"
#include "tests/console/ConsoleTestSupport.h"

namespace kolebnik::console {
namespace {

class ConsoleDevicesTest : public ::testing::Test {
  protected:
    void SetUp() override { driver_ = sim::SimDriver::Install(); }

    // The null argument leaves ALSA out, so the text does not depend on the sound cards of the
    // machine. Failures while listing are part of the text, so the status must be 0 in each case.
    std::string List() {
        std::ostringstream out;
        EXPECT_EQ(ListDevices(out, nullptr), 0);
        return out.str();
    }

    platform::TSoundContext sound_;
    std::shared_ptr<sim::SimDriver> driver_;
};

// Without ALSA the one device to record from is the test tone; the mixers are the driver's,
// numbered, with the names of their capability records.
TEST_F(ConsoleDevicesTest, ListsTheToneAndEveryMixerWithItsCapabilityName) {
    // A copy under another name. The place in the vector is the number shown, so the copy is
    // listed as 1.
    sim::SimMixer second = sim::SimMixer::Default();
    second.name = "Second Sim Mixer";
    driver_->SetMixers({sim::SimMixer::Default(), second});

    EXPECT_EQ(List(),
              "Recording devices, each usable as -D NAME:\n"
              "tone:FREQ\n"
              "    The built-in test tone of FREQ Hz (above 0, below 24000) on both channels\n"
              "Mixers (0 is ALSA's \"default\" control device, 1.. the cards):\n"
              "   0  Sim Mixer\n"
              "   1  Second Sim Mixer\n");
}

// A failure has to appear in the mixers' section in words, without ending the listing.
TEST_F(ConsoleDevicesTest, SaysWhenThereIsNoMixerOrItsCapabilityRecordFails) {
    struct Case {
        int mixers;
        bool capsFail;
        bool countHangs;
        std::string section;
    };
    // The reasons are fetched from the driver's own error texts, so the test does not fix their
    // wording.
    char reason[256] = {};
    mm::waveInGetErrorTextA(sim::SimDriver::SIMERR_FAULT, reason, sizeof reason);
    char noAnswer[256] = {};
    mm::waveInGetErrorTextA(mm::MMSYSERR_NOTRESPONDING, noAnswer, sizeof noAnswer);
    const Case cases[] = {
        {0, false, false, "    (none)\n"},
        {1, true, false, std::string("   0  (capabilities unreadable: ") + reason + ")\n"},
        {1, false, true, std::string("    (none counted: ") + noAnswer + ")\n"}};
    for (const auto& c : cases) {
        driver_->SetMixers(c.mixers == 0 ? std::vector<sim::SimMixer>{}
                                         : std::vector<sim::SimMixer>{sim::SimMixer::Default()});
        // Only the next call of that kind fails, so the fault is used up within its own case.
        if (c.capsFail) {
            driver_->FailNext(sim::Op::MixerCaps, sim::SimDriver::SIMERR_FAULT);
        }
        // A count that does not return must not hang the listing, which is expected to report it
        // as not responding.
        if (c.countHangs) {
            driver_->HoldNext(sim::Op::DeviceCount);
        }
        const std::string list = List();
        const std::string title =
            "Mixers (0 is ALSA's \"default\" control device, 1.. the cards):\n";
        // Done before the fatal check below, which could leave the test with the call still held.
        driver_->ReleaseHeld();
        ASSERT_NE(list.find(title), std::string::npos) << list;
        // Takes everything after the title, so nothing may follow the mixers.
        EXPECT_EQ(list.substr(list.find(title) + title.size()), c.section);
    }
}

// The window lists the same devices: ALSA's names first, the test tone last.
TEST_F(ConsoleDevicesTest, TheToneComesLastWithOrWithoutALSA) {
    // With ALSA there must be at least one name besides the tone, so this needs a machine on which
    // ALSA lists something.
    for (const bool withAlsa : {false, true}) {
        std::string problem;
        const std::vector<settings::TInputDevice> devices = RecordingDevices(withAlsa, problem);
        ASSERT_FALSE(devices.empty());
        EXPECT_EQ(devices.back().Name, "tone:FREQ");
        EXPECT_EQ(devices.size() == 1, !withAlsa) << problem;
    }
}

TEST_F(ConsoleDevicesTest, TheTestToneListsTheToneAndNoALSANames) {
    const auto run = testing::RunConsoleWith({"--list-devices", "-D", "tone:440"});
    EXPECT_EQ(run.Status, 0);
    // The line breaks on both sides make the search match a whole line, not a part of a
    // description.
    EXPECT_NE(run.Out.find("\ntone:FREQ\n"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("\ndefault\n"), std::string::npos) << "no ALSA names without ALSA";
    // The console run sets up and takes down a sound context of its own; afterwards the fixture's
    // driver must be the installed one again.
    EXPECT_EQ(mm::InstalledDriver(), driver_) << "the run's driver went with its own context";
}

}  // namespace
}  // namespace kolebnik::console
