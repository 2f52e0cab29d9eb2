#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>

#include "ui/QueuedCall.h"

namespace kolebnik::ui {
namespace {

// A call that counts its runs and how many copies of it are alive.
struct TCountedCall {
    int* Runs;
    int* Alive;
    TCountedCall(int* RunCount, int* AliveCount) : Runs(RunCount), Alive(AliveCount) { ++*Alive; }
    TCountedCall(const TCountedCall& Other) : Runs(Other.Runs), Alive(Other.Alive) { ++*Alive; }
    TCountedCall& operator=(const TCountedCall&) = delete;
    ~TCountedCall() { --*Alive; }
    void operator()() const { ++*Runs; }
};

// The queued call runs once on a receiver that waits for it and never on one destroyed
// first; either way nothing of it is left behind.
TEST(QueuedCallTest, CallRunsOnceOrNotAtAllAndIsAlwaysFreed) {
    for (const bool receiverGoesFirst : {false, true}) {
        int runs = 0;
        int alive = 0;
        auto receiver = std::make_unique<QObject>();
        QueueCall(receiver.get(), TCountedCall(&runs, &alive));
        if (receiverGoesFirst) {
            receiver.reset();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, receiverGoesFirst ? 0 : 1) << receiverGoesFirst;
        EXPECT_EQ(alive, 0) << receiverGoesFirst;
    }
}

}  // namespace
}  // namespace kolebnik::ui
