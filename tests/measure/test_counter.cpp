#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "measure/FrequencyCounter.h"
#include "measure/FrequencyDisplay.h"
#include "tests/measure/FrequencyCounterPeer.h"

namespace kolebnik {
namespace {

using Signal = std::vector<std::int16_t>;

TEST(FrequencyCounter, StartsFromTheStartUpValues) {
    const TFrequencyCounter counter;
    EXPECT_EQ(counter.SampleRate(), 48000);
    EXPECT_EQ(counter.Decimals(), 2);
    EXPECT_EQ(counter.Frequency(), 0.0);
    EXPECT_EQ(counter.State().Hysteresis, 0);
    EXPECT_FALSE(counter.State().HighState);
    EXPECT_EQ(counter.State().CrossCount, 0);
    EXPECT_EQ(counter.State().SampleCount, 0);
    EXPECT_EQ(counter.Samples().size(), 100001u);
    EXPECT_TRUE(std::ranges::all_of(counter.Samples(), [](std::int16_t s) { return s == 0; }));
}

struct TResult {
    int bar = 0;
    std::string text;
    TColor color;
    double frequency = 0.0;
    std::int64_t blockStart = 0;  // samples fed before the block that produced the result
    std::int64_t blockLength = 0;

    friend bool operator==(const TResult&, const TResult&) = default;
};

enum class Op { Bar, Text, Color, Timer };

// Records every display call; a result is complete when the flash timer is enabled.
class RecordingDisplay : public FrequencyDisplay {
  public:
    void SetBarPosition(int Position) override {
        calls.push_back(Op::Bar);
        pending_.bar = Position;
    }
    void SetReadoutText(const std::string& Text) override {
        calls.push_back(Op::Text);
        pending_.text = Text;
    }
    void SetIndicatorColor(TColor Color) override {
        calls.push_back(Op::Color);
        pending_.color = Color;
    }
    void EnableFlashTimer() override {
        calls.push_back(Op::Timer);
        pending_.frequency = counter->Frequency();
        pending_.blockStart = blockStart;
        pending_.blockLength = blockLength;
        results.push_back(pending_);
        pending_ = {};
    }

    void Clear() {
        calls.clear();
        results.clear();
        pending_ = {};
    }

    const TFrequencyCounter* counter = nullptr;  // the one whose results these are
    std::vector<Op> calls;
    std::vector<TResult> results;
    std::int64_t blockStart = 0;
    std::int64_t blockLength = 0;

  private:
    TResult pending_;
};

Signal Sine(double Hz, std::size_t Length, double Amplitude = 20000.0) {
    Signal signal(Length);
    for (std::size_t n = 0; n < Length; ++n) {
        const double cycles = std::fmod(static_cast<double>(n) * Hz / 48000.0, 1.0);
        signal[n] = static_cast<std::int16_t>(
            std::lround(Amplitude * std::sin(2.0 * std::numbers::pi * cycles)));
    }
    return signal;
}

Signal Level(std::int16_t Value, std::size_t Length) {
    return Signal(Length, Value);
}

Signal Joined(std::initializer_list<Signal> Parts) {
    Signal all;
    for (const auto& part : Parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Feeds the samples as the record-block handler does: copied to the start of the counter's
// samples, one CountFrequency call a block. With BlockSize 1 a result's blockStart is the index
// of the sample that produced it.
void FeedCounter(TFrequencyCounter& Counter, RecordingDisplay& Display, std::int64_t& Fed,
                 const Signal& Samples, std::size_t BlockSize) {
    for (std::size_t start = 0; start < Samples.size(); start += BlockSize) {
        const std::size_t length = std::min(BlockSize, Samples.size() - start);
        std::copy_n(Samples.begin() + static_cast<std::ptrdiff_t>(start), length,
                    Counter.Samples().begin());
        Display.blockStart = Fed;
        Display.blockLength = static_cast<std::int64_t>(length);
        Counter.CountFrequency(static_cast<std::int32_t>(length));
        Fed += static_cast<std::int64_t>(length);
    }
}

class CounterTest : public ::testing::Test {
  protected:
    void SetUp() override { Restart(); }

    // A new counter, for tables that run several signals in one test.
    void Restart() {
        display_.Clear();
        fed_ = 0;
        counter_ = std::make_unique<TFrequencyCounter>();
        display_.counter = counter_.get();
        counter_->SetDisplay(&display_);
    }

    const std::vector<TResult>& Feed(const Signal& Samples, std::size_t BlockSize = 1) {
        FeedCounter(*counter_, display_, fed_, Samples, BlockSize);
        return display_.results;
    }

    const TCounterState& State() const { return counter_->State(); }

    RecordingDisplay display_;
    std::unique_ptr<TFrequencyCounter> counter_;
    std::int64_t fed_ = 0;
};

// Frequencies whose period is a whole number of samples give exact results once the first
// (which also counts the very first rising crossing) is past.
TEST_F(CounterTest, SteadySineGivesExactResultsAfterTheFirst) {
    struct Case {
        double hz;
        std::int64_t period;  // samples between two results
        double frequency;
        const char* text;
        int bar;
    };
    const Case cases[] = {
        {1000.0, 48048, 1000.0, "1000.00", 45},
        {100.0, 48480, 100.0, "100.00", 70},
        {10.0, 52800, 10.0, "10.00", 95},  // a crossing at exactly 48000 does not close it
    };
    for (const auto& c : cases) {
        Restart();
        const auto& results = Feed(Sine(c.hz, 5 * 53000));
        ASSERT_GE(results.size(), 4u) << c.hz;
        for (std::size_t i = 1; i < results.size(); ++i) {
            EXPECT_EQ(results[i].blockStart - results[i - 1].blockStart, c.period) << c.hz;
            EXPECT_EQ(results[i].frequency, c.frequency) << c.hz;
            EXPECT_EQ(results[i].text, c.text) << c.hz;
            EXPECT_EQ(results[i].bar, c.bar) << c.hz;
        }
    }
}

TEST_F(CounterTest, FirstResultCoversEverythingSinceStartUpPlusTheFirstCrossing) {
    // The sine rises through +1000 at its second sample (SampleCount 2); the first rising
    // crossing after 48000 samples is 1000 periods later: 2001 crossings in 48002 samples.
    const auto& results = Feed(Sine(1000.0, 48100));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].blockStart, 48001);
    EXPECT_EQ(results[0].frequency, 1000.5 * 48000 / 48002);
    EXPECT_EQ(results[0].text, "1000.46");
    EXPECT_EQ(results[0].bar, 45);
}

// Recording broke off part-way through a period (the signal last high, or last low) and
// begins again: the first result after it is the one a fresh start gives on the same sound,
// and the result from before the gap stays until then.
TEST_F(CounterTest, ANewPeriodAfterAGapCountsAsAFreshStart) {
    struct Case {
        const char* gap;
        std::size_t before;  // samples counted before the gap
    };
    const Case cases[] = {
        {"signal high", 60012},
        {"signal low", 60036},
        {"before the first result", 30000},
    };
    Restart();
    const std::vector<TResult> fresh = Feed(Sine(1000.0, 48100));
    ASSERT_EQ(fresh.size(), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        Restart();
        Feed(Sine(1000.0, c.before));
        const double last = counter_->Frequency();
        display_.Clear();
        counter_->RestartPeriod();
        EXPECT_EQ(counter_->Frequency(), last);
        fed_ = 0;
        const auto& results = Feed(Sine(1000.0, 48100));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].blockStart, fresh[0].blockStart);
        EXPECT_EQ(results[0].frequency, fresh[0].frequency);
        EXPECT_EQ(results[0].text, "1000.46");
    }
}
TEST_F(CounterTest, BarFollowsTheLogarithmOfTheFrequency) {
    struct Case {
        double hz;
        int bar;
    };
    const Case cases[] = {{10.0, 95}, {100.0, 70}, {1000.0, 45}, {10000.0, 20}, {22000.0, 11}};
    for (const auto& c : cases) {
        Restart();
        const auto& results = Feed(Sine(c.hz, 4 * 53000), 10000);
        ASSERT_GE(results.size(), 3u) << c.hz;
        for (std::size_t i = 1; i < results.size(); ++i) {
            // 10 and 22 kHz have no whole-sample period: a result may be off by a fraction
            // of a period over the second.
            EXPECT_NEAR(results[i].frequency, c.hz, 0.5) << c.hz;
            EXPECT_EQ(results[i].bar, c.bar) << c.hz;
        }
    }
}

// Without a crossing the timeout forces a result at every 59001st sample. After a forced
// result the band state is high, so a low signal adds a falling crossing to the forced one.
TEST_F(CounterTest, AbsentSignalGivesForcedResultsEvery59001Samples) {
    const double oneCrossing = 0.5 * 48000 / 59001;
    const double twoCrossings = 1.0 * 48000 / 59001;
    struct Case {
        std::int16_t level;
        double first;
        double later;
        const char* laterText;
        int laterBar;
    };
    const Case cases[] = {
        {0, oneCrossing, oneCrossing, " 0.41", 130},  // the bar clamps 130 to 100
        {999, oneCrossing, oneCrossing, " 0.41", 130},
        {-1000, oneCrossing, oneCrossing, " 0.41", 130},
        // Starting low, the first sample above rises through the band before the timeout.
        {2000, twoCrossings, oneCrossing, " 0.41", 130},
        {-2000, oneCrossing, twoCrossings, " 0.81", 122},
    };
    for (const auto& c : cases) {
        Restart();
        const auto& results = Feed(Level(c.level, 4 * 59001 + 100));
        ASSERT_EQ(results.size(), 4u) << c.level;
        EXPECT_EQ(results[0].blockStart, 59000) << c.level;
        EXPECT_EQ(results[0].frequency, c.first) << c.level;
        for (std::size_t i = 1; i < results.size(); ++i) {
            EXPECT_EQ(results[i].blockStart - results[i - 1].blockStart, 59001) << c.level;
            EXPECT_EQ(results[i].frequency, c.later) << c.level;
            EXPECT_EQ(results[i].text, c.laterText) << c.level;
            EXPECT_EQ(results[i].bar, c.laterBar) << c.level;
        }
    }
}

TEST_F(CounterTest, SampleLeavingTheHighSideAtTheTimeoutCountsTwo) {
    // Rising crossing at the first sample, then high until the 59001st, which falls below
    // the band and takes the forced crossing too: three crossings.
    Feed(Joined({Level(2000, 59000), Level(-2000, 1)}));
    ASSERT_EQ(display_.results.size(), 1u);
    EXPECT_EQ(display_.results[0].frequency, 1.5 * 48000 / 59001);
    EXPECT_TRUE(State().HighState);
}

TEST_F(CounterTest, SilenceReadoutFollowsDecimals) {
    struct Case {
        std::int32_t decimals;
        const char* text;
    };
    for (const auto& c : {Case{2, " 0.41"}, Case{1, "  0.4"}, Case{0, "    0"}}) {
        Restart();
        counter_->SetDecimals(c.decimals);
        const auto& results = Feed(Level(0, 59001), 10000);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].text, c.text);
    }
}

TEST_F(CounterTest, DecimalsAreReadWhenTheResultIsMade) {
    Feed(Level(0, 59000), 10000);
    EXPECT_TRUE(display_.results.empty());
    EXPECT_EQ(counter_->Frequency(), 0.0);  // no result yet
    counter_->SetDecimals(0);
    Feed(Level(0, 1));
    counter_->SetDecimals(1);
    Feed(Level(0, 59001), 10000);
    ASSERT_EQ(display_.results.size(), 2u);
    EXPECT_EQ(display_.results[0].text, "    0");
    EXPECT_EQ(display_.results[1].text, "  0.4");
}

TEST_F(CounterTest, EachResultCallsTheDisplayInOrder) {
    Feed(Sine(1000.0, 3 * 48048 + 100), 10000);
    ASSERT_EQ(display_.results.size(), 3u);
    std::vector<Op> expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), {Op::Bar, Op::Text, Op::Color, Op::Timer});
    }
    EXPECT_EQ(display_.calls, expected);
    for (const auto& result : display_.results) {
        EXPECT_EQ(result.color, clAqua);
    }
}

// The counter runs on the capture thread while the UI thread changes Decimals and reads
// Frequency; under ThreadSanitizer this shows that the two are shared without a race.
TEST_F(CounterTest, CaptureAndUiThreadsShareDecimalsAndFrequency) {
    const Signal silence = Level(0, 5 * 59001);
    std::atomic<bool> done{false};
    std::thread capture([&] {
        Feed(silence, 10000);
        done = true;
    });
    double seen = 0.0;
    for (std::int32_t i = 0; !done; ++i) {
        counter_->SetDecimals(i % 3);
        seen = std::max(seen, counter_->Frequency());
    }
    capture.join();
    EXPECT_LE(seen, 0.5 * 48000 / 59001);
    ASSERT_EQ(display_.results.size(), 5u);
    for (const auto& result : display_.results) {
        EXPECT_THAT(result.text, ::testing::AnyOf(" 0.41", "  0.4", "    0"));
    }
}

TEST_F(CounterTest, WithoutADisplayResultsStillUpdateTheFrequency) {
    counter_->SetDisplay(nullptr);
    Feed(Level(0, 59001), 10000);
    EXPECT_EQ(counter_->Frequency(), 0.5 * 48000 / 59001);
    EXPECT_EQ(State().SampleCount, 0);
    EXPECT_TRUE(display_.calls.empty());
}

TEST_F(CounterTest, ResultFollowsTheSampleRateAtResultTime) {
    counter_->SetSampleRate(96000);
    const auto& results = Feed(Sine(1000.0, 3 * 48048), 10000);
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[1].frequency, 2000.0);
    EXPECT_EQ(results[1].text, "2000.00");
}

TEST_F(CounterTest, CountOfZeroOrLessOnlySetsTheHysteresis) {
    TFrequencyCounterPeer::SetFrequency(*counter_, 5.0);
    std::ranges::fill(counter_->Samples(), -5000);  // would cross and time out if it were counted
    for (std::int32_t count : {0, -1, -10000, std::numeric_limits<std::int32_t>::min()}) {
        TFrequencyCounterPeer::SetState(
            *counter_, {.Hysteresis = 0, .HighState = true, .CrossCount = 7, .SampleCount = 58999});
        counter_->CountFrequency(count);
        EXPECT_EQ(State().Hysteresis, 1000) << count;
        EXPECT_TRUE(State().HighState) << count;
        EXPECT_EQ(State().CrossCount, 7) << count;
        EXPECT_EQ(State().SampleCount, 58999) << count;
        EXPECT_EQ(counter_->Frequency(), 5.0) << count;
    }
    EXPECT_TRUE(display_.calls.empty());
}

TEST_F(CounterTest, BandSidesAreReachedAtPlus1000AndBelowMinus1000) {
    struct Case {
        Signal samples;
        bool high;
        std::int32_t crossings;
    };
    const Case cases[] = {
        {{999}, false, 0},
        {{1000}, true, 1},
        {{1000, -1000}, true, 1},
        {{1000, -1001}, false, 2},
        {{1000, -1001, 999}, false, 2},
        {{1000, -1001, 1000}, true, 3},
        {{32767, -32768, 32767, 0, -32768}, false, 4},
    };
    for (const auto& c : cases) {
        Restart();
        Feed(c.samples);
        EXPECT_EQ(State().HighState, c.high) << ::testing::PrintToString(c.samples);
        EXPECT_EQ(State().CrossCount, c.crossings) << ::testing::PrintToString(c.samples);
        EXPECT_EQ(State().SampleCount, static_cast<std::int32_t>(c.samples.size()));
    }
}

TEST_F(CounterTest, CountBeyondTheBufferCountsTheWholeBuffer) {
    std::ranges::fill(counter_->Samples(), 0);
    counter_->CountFrequency(200000);
    ASSERT_EQ(display_.results.size(), 1u);
    EXPECT_EQ(State().SampleCount, 100001 - 59001);
}

TEST_F(CounterTest, BlockSizeDoesNotChangeTheResults) {
    const Signal signal = Joined({Sine(1000.0, 150000), Level(0, 130000), Level(-2000, 70000),
                                  Sine(10.0, 160000), Sine(22000.0, 100000)});
    const std::vector<TResult> reference = Feed(signal);
    const bool referenceHigh = State().HighState;
    const std::int32_t referenceCrossings = State().CrossCount;
    const std::int32_t referenceSamples = State().SampleCount;
    ASSERT_GE(reference.size(), 10u);

    for (std::size_t blockSize : {2u, 7u, 480u, 4801u, 9999u, 10000u, 32767u, 48001u, 100001u}) {
        Restart();
        const auto& results = Feed(signal, blockSize);
        ASSERT_EQ(results.size(), reference.size()) << blockSize;
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].frequency, reference[i].frequency) << blockSize << " #" << i;
            EXPECT_EQ(results[i].text, reference[i].text) << blockSize << " #" << i;
            EXPECT_EQ(results[i].bar, reference[i].bar) << blockSize << " #" << i;
            // The sample that made the reference result lies in the block that made this one.
            EXPECT_GE(reference[i].blockStart, results[i].blockStart) << blockSize << " #" << i;
            EXPECT_LT(reference[i].blockStart, results[i].blockStart + results[i].blockLength)
                << blockSize << " #" << i;
        }
        EXPECT_EQ(State().HighState, referenceHigh) << blockSize;
        EXPECT_EQ(State().CrossCount, referenceCrossings) << blockSize;
        EXPECT_EQ(State().SampleCount, referenceSamples) << blockSize;
    }
}

// A counter with its own display, rate and decimals, fed a signal a block at a time.
struct TMeter {
    TMeter(std::int32_t Rate, std::int32_t Decimals) {
        display.counter = &counter;
        counter.SetDisplay(&display);
        counter.SetSampleRate(Rate);
        counter.SetDecimals(Decimals);
    }
    // The block of Samples that begins at From.
    void FeedBlock(const Signal& Samples, std::size_t From, std::size_t Length) {
        const auto begin = Samples.begin() + static_cast<std::ptrdiff_t>(From);
        const auto length = static_cast<std::ptrdiff_t>(std::min(Length, Samples.size() - From));
        FeedCounter(counter, display, fed, Signal(begin, begin + length), Length);
    }

    TFrequencyCounter counter;
    RecordingDisplay display;
    std::int64_t fed = 0;
};

// Counters share nothing: two fed block by block in turn, with different signals, rates and
// decimals, each give what they give alone.
TEST(FrequencyCounter, TwoCountersFedInTurnDoNotDisturbEachOther) {
    constexpr std::size_t kBlock = 10000;
    const Signal tone = Sine(1000.0, 300000);
    const Signal mixed = Joined({Sine(440.0, 120000), Level(-2000, 70000), Sine(50.0, 110000)});
    TMeter aloneTone(48000, 2);
    TMeter aloneMixed(96000, 1);
    for (std::size_t from = 0; from < tone.size(); from += kBlock) {
        aloneTone.FeedBlock(tone, from, kBlock);
    }
    for (std::size_t from = 0; from < mixed.size(); from += kBlock) {
        aloneMixed.FeedBlock(mixed, from, kBlock);
    }
    ASSERT_GE(aloneTone.display.results.size(), 5u);
    ASSERT_GE(aloneMixed.display.results.size(), 5u);

    TMeter first(48000, 2);
    TMeter second(96000, 1);
    for (std::size_t from = 0; from < tone.size(); from += kBlock) {
        first.FeedBlock(tone, from, kBlock);
        second.FeedBlock(mixed, from, kBlock);
    }
    EXPECT_EQ(first.display.results, aloneTone.display.results);
    EXPECT_EQ(second.display.results, aloneMixed.display.results);
    EXPECT_EQ(first.counter.State(), aloneTone.counter.State());
    EXPECT_EQ(second.counter.State(), aloneMixed.counter.State());
    EXPECT_EQ(first.counter.Frequency(), 1000.0);
    EXPECT_EQ(second.display.results.back().text, "100.0") << "the second one's rate, decimals";
}

}  // namespace
}  // namespace kolebnik
