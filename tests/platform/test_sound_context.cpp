// A sound context holds the driver, the open devices and the hidden windows; what one context
// holds is neither seen from another nor outlives it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/SoundContext.h"
#include "platform/messages.h"
#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"
#include "platform/sim/SimDriver.h"

namespace kolebnik::platform {
namespace {

constexpr mm::WAVEFORMATEX kFormat{mm::WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0};
constexpr mm::DWORD kMasterVolume = 1;  // of the simulated driver's default mixer

// A hidden window that keeps the messages it handles.
class TWindow {
  public:
    TWindow() : FHandle(AllocateHWnd([this](TMessage& M) { Seen.push_back(M.Msg); })) {}
    ~TWindow() { DeallocateHWnd(FHandle); }
    HWND Handle() const { return FHandle; }

    std::vector<UINT> Seen;

  private:
    HWND FHandle;
};

mm::HWAVEIN OpenInput(HWND Window) {
    mm::HWAVEIN in = nullptr;
    EXPECT_EQ(mm::waveInOpen(&in, mm::WAVE_MAPPER, &kFormat, Window, 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_NOERROR);
    return in;
}

TEST(SoundContext, WhatAContextHeldEndsWithIt) {
    std::shared_ptr<sim::SimDriver> sim;
    mm::HWAVEIN in = nullptr;
    HWND window = 0;
    {
        const TSoundContext first;
        sim = sim::SimDriver::Install();
        window = AllocateHWnd([](TMessage&) {});
        in = OpenInput(window);
        ASSERT_TRUE(sim->InputOpen());
        ASSERT_TRUE(PostMessageA(window, 1, 0, 0));
    }
    EXPECT_FALSE(sim->InputOpen()) << "the device still open was closed with its context";

    const TSoundContext second;
    EXPECT_EQ(mm::InstalledDriver(), nullptr);
    EXPECT_EQ(mm::waveInGetNumDevs(), 0u);
    EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(DispatchPostedMessages(), 0) << "the first context's message went with it";
    // The window numbers start afresh: the first context's window is not this one's.
    TWindow own;
    EXPECT_EQ(own.Handle(), window);
    EXPECT_EQ(DispatchPostedMessages(), 0);
    EXPECT_TRUE(own.Seen.empty());
}

TEST(SoundContext, AnInnerContextHidesTheOuterOneUntilItEnds) {
    const TSoundContext outer;
    const auto sim = sim::SimDriver::Install();
    TWindow window;
    ASSERT_TRUE(PostMessageA(window.Handle(), 7, 0, 0));
    {
        const TSoundContext inner;
        EXPECT_EQ(TSoundContext::Current(), &inner);
        EXPECT_EQ(mm::InstalledDriver(), nullptr);
        EXPECT_EQ(DispatchPostedMessages(), 0);
        EXPECT_TRUE(window.Seen.empty());
    }
    EXPECT_EQ(TSoundContext::Current(), &outer);
    EXPECT_EQ(mm::InstalledDriver(), sim);
    EXPECT_EQ(DispatchPostedMessages(), 1);
    EXPECT_EQ(window.Seen, std::vector<UINT>{7});
}

// A device tells the window it was opened with, in its own context, also while another context
// is current there: a window of that other context with the same number hears nothing.
TEST(SoundContext, ADeviceTellsTheWindowOfTheContextItWasOpenedIn) {
    const TSoundContext outer;
    const auto sim = sim::SimDriver::Install();
    TWindow window;
    const mm::HWAVEIN in = OpenInput(window.Handle());
    std::vector<char> buffer(kFormat.nAvgBytesPerSec / 10);
    mm::WAVEHDR header{
        buffer.data(), static_cast<mm::DWORD>(buffer.size()), 0, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(mm::waveInPrepareHeader(in, &header, sizeof header), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInAddBuffer(in, &header, sizeof header), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInStart(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(DispatchPostedMessages(), 1);
    ASSERT_EQ(window.Seen, std::vector<UINT>{mm::MM_WIM_OPEN});
    {
        const TSoundContext inner;
        TWindow namesake;
        ASSERT_EQ(namesake.Handle(), window.Handle());
        ASSERT_TRUE(sim->CaptureBlock());
        EXPECT_EQ(DispatchPostedMessages(), 0);
        EXPECT_TRUE(namesake.Seen.empty());
    }
    EXPECT_EQ(DispatchPostedMessages(), 1);
    EXPECT_EQ(window.Seen, (std::vector<UINT>{mm::MM_WIM_OPEN, mm::MM_WIM_DATA}));
    ASSERT_EQ(mm::waveInReset(in), mm::MMSYSERR_NOERROR);
    ASSERT_EQ(mm::waveInUnprepareHeader(in, &header, sizeof header), mm::MMSYSERR_NOERROR);
    EXPECT_EQ(mm::waveInClose(in), mm::MMSYSERR_NOERROR);
}

// A mixer too, for a changed control and for its loss.
TEST(SoundContext, AMixerTellsTheWindowOfTheContextItWasOpenedIn) {
    const TSoundContext outer;
    const auto sim = sim::SimDriver::Install();
    TWindow window;
    mm::HMIXER mixer = nullptr;
    ASSERT_EQ(mm::mixerOpen(&mixer, 0, window.Handle(), 0, mm::CALLBACK_WINDOW),
              mm::MMSYSERR_NOERROR);
    {
        const TSoundContext inner;
        TWindow namesake;
        ASSERT_EQ(namesake.Handle(), window.Handle());
        ASSERT_TRUE(sim->ChangeControl(kMasterVolume, {1000, 1000}));
        sim->Disconnect();
        EXPECT_EQ(DispatchPostedMessages(), 0);
        EXPECT_TRUE(namesake.Seen.empty());
    }
    EXPECT_EQ(DispatchPostedMessages(), 2);
    EXPECT_EQ(window.Seen,
              (std::vector<UINT>{mm::MM_MIXM_CONTROL_CHANGE, mm::MM_MIXM_LINE_CHANGE}));
    EXPECT_EQ(mm::mixerClose(mixer), mm::MMSYSERR_NOERROR);
}

TEST(SoundContext, WithoutAContextThereAreNoWindows) {
    ASSERT_EQ(TSoundContext::Current(), nullptr);
    int handled = 0;
    const HWND window = AllocateHWnd([&](TMessage&) { ++handled; });
    EXPECT_EQ(window, 0u);
    EXPECT_FALSE(PostMessageA(window, 1, 0, 0));
    EXPECT_EQ(DispatchPostedMessages(), 0);
    EXPECT_EQ(handled, 0);
}

}  // namespace
}  // namespace kolebnik::platform
