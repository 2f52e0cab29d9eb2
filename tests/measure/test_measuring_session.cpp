#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/Audio.h"
#include "measure/BlockConsumer.h"
#include "measure/FrequencyDisplay.h"
#include "measure/MeasuringSession.h"
#include "measure/RecordBlockHandler.h"
#include "platform/SoundContext.h"
#include "platform/messages.h"
#include "platform/sim/SimDriver.h"

namespace kolebnik {
namespace {

using Samples = std::vector<std::int16_t>;

// Every call a counter makes on its display, in order, with the values it passes.
class DisplayLog : public FrequencyDisplay {
  public:
    void SetBarPosition(int Position) override {
        calls.push_back("bar " + std::to_string(Position));
    }
    void SetReadoutText(const std::string& Text) override { calls.push_back("text " + Text); }
    void SetIndicatorColor(TColor Color) override {
        calls.push_back("colour " + std::to_string(Color.r) + "," + std::to_string(Color.g) + "," +
                        std::to_string(Color.b));
    }
    void EnableFlashTimer() override { calls.push_back("flash"); }

    std::vector<std::string> calls;
};

// What a consumer was handed: each block's left channel and whether it carried a scope
// snapshot, and, in a log shared by consumers, who got which block when.
class BlockLog : public BlockConsumer {
  public:
    // Taking: it keeps the snapshots as the window does, taking them from the consumers after it.
    BlockLog(std::string Name, std::vector<std::string>& Order, bool ShowingScope = false,
             bool Taking = false)
        : name(std::move(Name)), order(Order), showingScope(ShowingScope), taking(Taking) {}

    void BlockArrived(const TMeasuredBlock& Block) override {
        left.insert(left.end(), Block.LeftSamples.begin(), Block.LeftSamples.end());
        withScope.push_back(taking ? Block.TakeScope().has_value() : Block.Scope() != nullptr);
        order.push_back(name + " " + std::to_string(withScope.size()));
    }
    void RecordingStopped() override { order.push_back(name + " stopped"); }
    bool ShowsScope() const override { return showingScope; }

    std::string name;
    std::vector<std::string>& order;
    bool showingScope;
    bool taking;
    Samples left;
    std::vector<bool> withScope;
};

// The redraws of the snapshots handed to it, copied as the window copies them and made on a
// thread of its own once Release is called: by then the capture thread has long overwritten
// the counter's samples with later blocks.
class LateScope : public BlockConsumer {
  public:
    LateScope()
        : worker_([this] {
              std::unique_lock lock(mutex_);
              released_.wait(lock, [this] { return go_; });
              for (const TScopeSnapshot& snapshot : snapshots_) {
                  redraws_.push_back(ScopeRedrawOf(snapshot));
              }
          }) {}
    ~LateScope() override { Release(); }
    bool ShowsScope() const override { return true; }

    void BlockArrived(const TMeasuredBlock& Block) override {
        if (Block.Scope()) {
            const std::lock_guard lock(mutex_);
            snapshots_.push_back(*Block.Scope());
        }
    }

    std::vector<TScopeRedraw> Release() {
        {
            const std::lock_guard lock(mutex_);
            go_ = true;
        }
        released_.notify_one();
        if (worker_.joinable()) {
            worker_.join();
        }
        return redraws_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool go_ = false;
    std::vector<TScopeSnapshot> snapshots_;
    std::vector<TScopeRedraw> redraws_;
    std::thread worker_;  // last: it starts once the rest is in place
};

// A session fed by the recorder of a component on the simulated driver, as the window and the
// console feed theirs; with the Manual clock this thread moves every block, so it is the
// capture thread. Beside it the handler alone, fed the same blocks in the same callback and
// restarted on the same loss: the wiring both had before they shared the session.
class MeasuringSessionTest : public ::testing::Test {
  protected:
    MeasuringSessionTest() {
        audio::ApplyMainWindowStoredValues(*audio_);
        audio_->Recorder().SetNoSamples(4800);
        audio_->Recorder().SetTrigLevel(0);
        audio_->OnRecord = [this](const audio::TRecordedBlock& Block) {
            const TBlockFormat format = BlockFormatOf(Block.Format);
            session_.Record(Block.Left, Block.Right, Block.Size, format);
            if (Block.Size > 0) {
                const auto redraw = reference_.Handle(Block.Left, Block.Right, Block.Size, format);
                if (redraw) {
                    referenceRedraws_.push_back(ScopeRedrawOf(*redraw));
                }
            }
        };
        audio_->OnRecordStopped = [this](const std::string&) {
            session_.RecordingStopped();
            reference_.Counter().RestartPeriod();
        };
        session_.Counter().SetDisplay(&shown_);
        reference_.Counter().SetDisplay(&referenceShown_);
    }

    void Start() { ASSERT_TRUE(audio_->Recorder().Start()) << audio_->ErrorMsg(); }

    void Record(int Blocks) {
        for (int k = 0; k < Blocks; ++k) {
            ASSERT_TRUE(sim_->CaptureBlock()) << "block " << k;
            HandlePosts();
        }
    }

    void HandlePosts() {
        while (platform::DispatchPostedMessages() > 0) {
        }
    }

    // The component goes first, then the consumers it fed, then the driver with the context.
    platform::TSoundContext sound_;
    std::shared_ptr<sim::SimDriver> sim_ = sim::SimDriver::Install();
    TMeasuringSession session_;
    DisplayLog shown_;
    TRecordBlockHandler reference_;
    DisplayLog referenceShown_;
    std::vector<TScopeRedraw> referenceRedraws_;
    // Consumers the tests add; they outlive the component, whose recorder feeds them.
    std::vector<std::string> order_;
    BlockLog first_{"first", order_, true};
    BlockLog second_{"second", order_};
    BlockLog taker_{"taker", order_, true, true};
    LateScope scope_;
    std::unique_ptr<audio::TAudio> audio_ = std::make_unique<audio::TAudio>();
};

TEST_F(MeasuringSessionTest, EveryConsumerSeesEveryBlockInOrder) {
    Samples ramp(7001);
    for (std::size_t k = 0; k < ramp.size(); ++k) {
        ramp[k] = static_cast<std::int16_t>(static_cast<int>(k) * 8 - 28000);
    }
    const sim::Signal left = sim::Signal::Custom(ramp);
    sim_->SetInputSignal(0, left);
    sim_->SetInputSignal(1, sim::Signal::Sine(440, 9000));
    session_.AddConsumer(first_);
    session_.AddConsumer(second_);

    Start();
    Record(5);
    ASSERT_TRUE(sim_->ReturnHead()) << "an empty block: the device gave up";
    HandlePosts();

    Samples expected;
    for (std::uint64_t n = 0; n < 5 * 4800; ++n) {
        expected.push_back(left.At(n, 48000));
    }
    EXPECT_EQ(first_.left, expected) << "the left channel of every block, in recording order";
    EXPECT_EQ(second_.left, expected);
    EXPECT_EQ(first_.withScope, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(order_,
              (std::vector<std::string>{"first 1", "second 1", "first 2", "second 2", "first 3",
                                        "second 3", "first 4", "second 4", "first 5", "second 5",
                                        "first stopped", "second stopped"}));
    EXPECT_EQ(session_.Blocks().BlockCount(), 5) << "the empty block is not counted";
}

// The console shows no scope: no snapshot is taken for it.
TEST_F(MeasuringSessionTest, NoSnapshotIsTakenWhenNoConsumerShowsTheScope) {
    sim_->SetInputSignal(0, sim::Signal::Sine(440, 9000));
    session_.AddConsumer(second_);
    Start();
    Record(4);
    EXPECT_EQ(second_.withScope, (std::vector<bool>{false, false, false, false}));
}

// The consumer that keeps the snapshot takes it instead of a copy: the consumers after it see
// none, those before it see it.
TEST_F(MeasuringSessionTest, ATakenSnapshotGoesToTheTakerAlone) {
    sim_->SetInputSignal(0, sim::Signal::Sine(440, 9000));
    session_.AddConsumer(first_);
    session_.AddConsumer(taker_);
    session_.AddConsumer(scope_);
    Start();
    Record(4);
    EXPECT_EQ(first_.withScope, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(taker_.withScope, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(scope_.Release().empty());
}

// A tone measured across a loss of the device and its return: the session shows exactly what
// the handler alone showed, call for call, and keeps the same last value.
TEST_F(MeasuringSessionTest, CounterResultsEqualTheHandlerAlone) {
    sim_->SetInputSignal(0, sim::Signal::Sine(997.3, 16000));
    sim_->SetInputSignal(1, sim::Signal::Square(50, 3000));
    Start();
    Record(27);
    sim_->CaptureBytes(1000);
    sim_->Disconnect();
    HandlePosts();
    sim_->Reconnect();
    Start();
    Record(31);

    EXPECT_GE(shown_.calls.size(), 4u * 4) << "results before and after the loss";
    EXPECT_EQ(shown_.calls, referenceShown_.calls);
    EXPECT_EQ(session_.Counter().Frequency(), reference_.Counter().Frequency());
    EXPECT_EQ(session_.Blocks().BlockCount(), reference_.BlockCount());
}

// The session hands the scope on as a snapshot; the trace is made from it wherever it is
// shown. Made on another thread after every block has been captured, it is the trace the
// handler alone made at once on the capture thread.
TEST_F(MeasuringSessionTest, ScopeTraceIsMadeFromTheSnapshotOffTheCaptureThread) {
    sim_->SetInputSignal(0, sim::Signal::Sine(1234.5, 12000));
    session_.AddConsumer(scope_);
    Start();
    Record(24);

    const std::vector<TScopeRedraw> late = scope_.Release();
    ASSERT_EQ(late.size(), 12u);
    ASSERT_EQ(referenceRedraws_.size(), late.size());
    for (std::size_t k = 0; k < late.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(late[k].Raw, referenceRedraws_[k].Raw);
        EXPECT_EQ(late[k].Trace, referenceRedraws_[k].Trace);
        EXPECT_EQ(late[k].Label4, referenceRedraws_[k].Label4);
        EXPECT_EQ(late[k].Label5, referenceRedraws_[k].Label5);
    }
    EXPECT_NE(late.front().Label5, late.back().Label5) << "the step follows the measured tone";
}

}  // namespace
}  // namespace kolebnik
