/*
 * Checks how messages posted to hidden windows are queued and handed over. A post puts a message
 * in the queue, and the window's procedure runs later, inside ProcessMessages, on the thread that
 * allocated the window. The tests allocate windows, post from one or more threads, pump, and
 * compare what the procedures recorded. The fixture's sound context has to exist before the first
 * AllocateHWnd, as it holds the windows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/SoundContext.h"
#include "platform/messages.h"
#include "tests/platform/RepeatUntil.h"

namespace kolebnik::platform {
namespace {

using kolebnik::testing::SpinUntil;

// The windows are those of a sound context of the test's own.
class Messages : public ::testing::Test {
  protected:
    TSoundContext sound_;
};

TEST_F(Messages, PostsFromSeveralThreadsKeepEachThreadsOrderAndArriveOnlyInProcessMessages) {
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    const HWND window = AllocateHWnd([&](TMessage& m) { seen.emplace_back(m.WParam, m.LParam); });
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([=] {
            for (int i = 0; i < kPerThread; ++i) {
                ASSERT_TRUE(PostMessageA(window, 1000, t, i));
            }
        });
    }
    // With the posters joined, 4 * 500 = 2000 messages are queued before the pump, so a single
    // ProcessMessages call has to hand them all over.
    for (auto& p : posters) {
        p.join();
    }
    EXPECT_TRUE(seen.empty()) << "handled outside ProcessMessages";
    ProcessMessages();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<LPARAM> next(kThreads, 0);
    for (auto [thread, index] : seen) {
        // Posters may interleave, so WParam picks a counter per thread, and that thread's LParam
        // values must run 0, 1, 2 up to 499.
        EXPECT_EQ(index, next[thread]++) << "thread " << thread;
    }
    DeallocateHWnd(window);
}

TEST_F(Messages, OrderAcrossWindowsIsPostingOrder) {
    std::vector<int> seen;
    const HWND a = AllocateHWnd([&](TMessage& m) { seen.push_back(static_cast<int>(m.Msg)); });
    const HWND b = AllocateHWnd([&](TMessage& m) { seen.push_back(static_cast<int>(m.Msg)); });
    PostMessageA(a, 1, 0, 0);
    PostMessageA(b, 2, 0, 0);
    PostMessageA(a, 3, 0, 0);
    ProcessMessages();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    DeallocateHWnd(a);
    DeallocateHWnd(b);
}

TEST_F(Messages, MessageToAReleasedWindowIsDropped) {
    int handled = 0;
    const HWND window = AllocateHWnd([&](TMessage&) { ++handled; });
    PostMessageA(window, 1, 0, 0);
    DeallocateHWnd(window);
    // The earlier post was accepted and goes with the window; this one is refused at once.
    EXPECT_FALSE(PostMessageA(window, 2, 0, 0));
    ProcessMessages();
    EXPECT_EQ(handled, 0);
    // A new window never receives what was meant for an old one.
    const HWND other = AllocateHWnd([&](TMessage&) { ++handled; });
    EXPECT_NE(other, window);
    ProcessMessages();
    EXPECT_EQ(handled, 0);
    DeallocateHWnd(other);
}

TEST_F(Messages, WindowReleasedFromItsOwnProcedureDropsTheRest) {
    int handled = 0;
    HWND window = 0;
    window = AllocateHWnd([&](TMessage& m) {
        ++handled;
        if (m.Msg == 1) {
            DeallocateHWnd(window);
        }
    });
    PostMessageA(window, 1, 0, 0);
    // Message 2 is already queued when the handling of message 1 releases the window, so the count
    // must stay at 1.
    PostMessageA(window, 2, 0, 0);
    ProcessMessages();
    EXPECT_EQ(handled, 1);
}

TEST_F(Messages, EachThreadHandlesOnlyItsOwnWindows) {
    std::atomic<int> handledElsewhere{0};
    HWND foreign = 0;
    std::atomic<bool> allocated{false};
    // Its stop is asked for once the message is posted (or the test has failed).
    std::jthread other([&](const std::stop_token& posted) {
        foreign = AllocateHWnd([&](TMessage&) { ++handledElsewhere; });
        // `foreign` is a plain variable: it is written before this atomic flag is set and read
        // elsewhere only after the flag was seen.
        allocated = true;
        // If the assertion below fails, the jthread's destructor requests the stop and joins,
        // which ends this wait too.
        SpinUntil([&] { return posted.stop_requested(); });
        ProcessMessages();
        DeallocateHWnd(foreign);
    });
    ASSERT_TRUE(SpinUntil([&] { return allocated.load(); })) << "the other thread made no window";
    PostMessageA(foreign, 1, 0, 0);
    ProcessMessages();
    EXPECT_EQ(handledElsewhere, 0);
    other.request_stop();
    other.join();
    EXPECT_EQ(handledElsewhere, 1);
}

TEST_F(Messages, HooksPumpTheToolkitAndWakeItOnPost) {
    int pumped = 0;
    std::atomic<int> woken{0};
    SetEventPumpHook([&] { ++pumped; });
    SetWakeUpHook([&] { ++woken; });
    const HWND window = AllocateHWnd([](TMessage&) {});
    std::thread([&] { PostMessageA(window, 1, 0, 0); }).join();
    EXPECT_EQ(woken, 1);
    ProcessMessages();
    EXPECT_EQ(pumped, 1);
    DeallocateHWnd(window);
}

}  // namespace
}  // namespace kolebnik::platform
