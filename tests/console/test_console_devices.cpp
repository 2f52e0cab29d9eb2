#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "console/DeviceList.h"
#include "platform/mm/Driver.h"
#include "platform/sim/SimDriver.h"
#include "tests/console/ConsoleTestSupport.h"

namespace kolebnik::console {
namespace {

class ConsoleDevicesTest : public ::testing::Test {
  protected:
    void SetUp() override { driver_ = sim::SimDriver::Install(); }
    void TearDown() override { mm::InstallDriver(nullptr); }

    std::string List() {
        std::ostringstream out;
        EXPECT_EQ(ListDevices(out, nullptr), 0);
        return out.str();
    }

    std::shared_ptr<sim::SimDriver> driver_;
};

const char* const kLegend =
    "-1 is the wave mapper (the device of -D, else \"default\"), 0 ALSA's \"default\", 1.. the "
    "cards.\n";

// Every number the front knows, the mapper first, with the name of its capability record.
TEST_F(ConsoleDevicesTest, ListsEveryNumberWithItsCapabilityName) {
    driver_->SetDeviceCounts(2, 1);
    mm::WAVEINCAPSA in{};
    std::strcpy(in.szPname, "Line In of a Sim");
    driver_->SetInCaps(in);
    sim::SimMixer second = sim::SimMixer::Default();
    second.name = "Second Sim Mixer";
    driver_->SetMixers({sim::SimMixer::Default(), second});

    EXPECT_EQ(List(), std::string(kLegend) +
                          "Wave input devices:\n"
                          "  -1  Line In of a Sim\n"
                          "   0  Line In of a Sim\n"
                          "   1  Line In of a Sim\n"
                          "Wave output devices:\n"
                          "  -1  Sim Wave Device\n"
                          "   0  Sim Wave Device\n"
                          "Mixer devices:\n"
                          "   0  Sim Mixer\n"
                          "   1  Second Sim Mixer\n");
}

TEST_F(ConsoleDevicesTest, SaysWhenADirectionHasNoDeviceOrACapabilityRecordFails) {
    driver_->SetDeviceCounts(0, 1);
    driver_->SetMixers({});
    driver_->FailNext(sim::Op::WaveOutCaps, sim::SimDriver::SIMERR_FAULT, 1);
    char reason[256] = {};
    mm::waveOutGetErrorTextA(sim::SimDriver::SIMERR_FAULT, reason, sizeof reason);

    EXPECT_EQ(List(), std::string(kLegend) +
                          "Wave input devices:\n"
                          "      (none)\n"
                          "Wave output devices:\n"
                          "  -1  Sim Wave Device\n"
                          "   0  (capabilities unreadable: " +
                          reason +
                          ")\n"
                          "Mixer devices:\n"
                          "      (none)\n");
}

TEST_F(ConsoleDevicesTest, TheTestToneListsTheSimulatedDevices) {
    const auto run = testing::RunConsoleWith({"--list-devices", "-D", "tone:440"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Out.find("   0  Sim Wave Device\n"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("  -D "), std::string::npos) << "no ALSA names without ALSA";
    EXPECT_EQ(mm::InstalledDriver(), nullptr) << "the driver is removed afterwards";
}

}  // namespace
}  // namespace kolebnik::console
