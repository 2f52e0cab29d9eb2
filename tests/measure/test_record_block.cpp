#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "measure/FrequencyDisplay.h"
#include "measure/RecordBlockHandler.h"
#include "tests/measure/FrequencyCounterPeer.h"

namespace kolebnik {
namespace {

using Samples = std::vector<std::int16_t>;
using Bytes = std::vector<std::uint8_t>;

constexpr TBlockFormat kStandard{16, 2, 48000};

Samples Sine(double Hz, std::size_t Length, std::int32_t Rate, std::size_t Start = 0) {
    Samples signal(Length);
    for (std::size_t n = 0; n < Length; ++n) {
        const double cycles = std::fmod(static_cast<double>(n + Start) * Hz / Rate, 1.0);
        signal[n] = static_cast<std::int16_t>(
            std::lround(20000.0 * std::sin(2.0 * std::numbers::pi * cycles)));
    }
    return signal;
}

Bytes As16Bit(const Samples& samples) {
    Bytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The high byte offset by 128, as an 8-bit device records it.
Bytes As8Bit(const Samples& samples) {
    Bytes bytes;
    for (std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
    }
    return bytes;
}

Samples Interleaved(const Samples& left, const Samples& right) {
    Samples frames;
    for (std::size_t k = 0; k < left.size(); ++k) {
        frames.push_back(left[k]);
        frames.push_back(right[k]);
    }
    return frames;
}

// The redraw the window makes of what Handle returned.
std::optional<TScopeRedraw> Redrawn(const std::optional<TScopeSnapshot>& snapshot) {
    return snapshot ? std::optional(ScopeRedrawOf(*snapshot)) : std::nullopt;
}

Samples FirstOf(const TRecordBlockHandler& handler, std::size_t count) {
    const auto samples = handler.Counter().Samples();
    return Samples(samples.begin(), samples.begin() + static_cast<long>(count));
}

class ResultLog : public FrequencyDisplay {
  public:
    void SetBarPosition(int) override {}
    void SetReadoutText(const std::string& Text) override { texts.push_back(Text); }
    void SetIndicatorColor(TColor) override {}
    void EnableFlashTimer() override { frequencies.push_back(counter->Frequency()); }

    const TFrequencyCounter* counter = nullptr;  // the one whose results these are
    std::vector<std::string> texts;
    std::vector<double> frequencies;
};

class RecordBlockTest : public ::testing::Test {
  protected:
    // A new handler, also for tables that need one for each case.
    void SetUp() override {
        log_ = {};
        fed_ = 0;
        handler_ = std::make_unique<TRecordBlockHandler>();
        log_.counter = &handler_->Counter();
        handler_->Counter().SetDisplay(&log_);
    }

    // A split 16-bit block: the right channel is the left one inverted.
    std::optional<TScopeRedraw> Split16(const Samples& left) {
        Samples right;
        for (std::int16_t s : left) {
            right.push_back(static_cast<std::int16_t>(-s));
        }
        const Bytes l = As16Bit(left);
        const Bytes r = As16Bit(right);
        return Redrawn(
            handler_->Handle(l.data(), r.data(), static_cast<std::uint16_t>(l.size()), kStandard));
    }

    // Standard blocks of 10000 samples of a steady sine, continuing its phase.
    void FeedSine(double Hz, int Blocks) {
        for (int b = 0; b < Blocks; ++b) {
            Split16(Sine(Hz, 10000, 48000, fed_));
            fed_ += 10000;
        }
    }

    Samples FirstOfBuffer(std::size_t count) const { return FirstOf(*handler_, count); }
    std::int32_t SampleCount() const { return handler_->Counter().State().SampleCount; }

    ResultLog log_;
    std::unique_ptr<TRecordBlockHandler> handler_;
    std::size_t fed_ = 0;
};

TEST(RecordBlockHandler, StartsWithNoBlockAndNoScopeStep) {
    const TRecordBlockHandler handler;
    EXPECT_EQ(handler.BlockCount(), 0);
    EXPECT_EQ(handler.ScopeStep(), 0.0);
}

TEST_F(RecordBlockTest, FirstBlockRedrawsWithTheLargestStepAndAFullTrace) {
    const Samples left = Sine(440.0, 10000, 48000);
    const auto redraw = Split16(left);
    ASSERT_TRUE(redraw.has_value());
    EXPECT_EQ(handler_->ScopeStep(), 24.0);
    EXPECT_EQ(redraw->Label5, " 24.0");
    ASSERT_EQ(redraw->Trace.size(), 101u);
    EXPECT_EQ(Samples(redraw->Raw.begin(), redraw->Raw.end()),
              Samples(left.begin(), left.begin() + 101));
    EXPECT_EQ(handler_->BlockCount(), 1);
    EXPECT_EQ(SampleCount(), 10000) << "the left channel is counted, not the right";
}

// The trace starts at the last negative sample before the first rising zero crossing and steps
// over the buffer by the rounded multiples of the scope step.
TEST_F(RecordBlockTest, TraceFollowsTheTriggerAndTheStepOfTheLastResult) {
    struct Case {
        double frequency;
        double step;
        std::size_t points;
        const char* label5;
    };
    const Case cases[] = {
        {0.0, 24.0, 101, " 24.0"},   // no result yet: the quotient would be infinite
        {10.0, 24.0, 101, " 24.0"},  // clamped
        {100.0, 5.1, 101, "  5.1"},  {1000.0, 1.0, 79, "  1.0"},  // 78 steps of one sample
        {22000.0, 1.0, 33, "  1.0"},  // 48000 / 22000 + 30 = 32.18: 32 steps
    };
    Samples left(10000, 500);
    left[37] = -120;
    left[38] = 85;
    for (std::size_t k = 39; k < left.size(); ++k) {
        left[k] = static_cast<std::int16_t>(k % 3000);
    }
    for (const auto& c : cases) {
        SetUp();  // block 0: a redraw
        TFrequencyCounterPeer::SetFrequency(handler_->Counter(), c.frequency);
        const auto redraw = Split16(left);
        ASSERT_TRUE(redraw.has_value()) << c.frequency;
        EXPECT_EQ(redraw->Label4, "   37    -120      85");
        EXPECT_EQ(redraw->Label5, c.label5) << c.frequency;
        EXPECT_DOUBLE_EQ(handler_->ScopeStep(), c.step) << c.frequency;
        ASSERT_EQ(redraw->Trace.size(), c.points) << c.frequency;
        for (std::size_t e = 0; e < c.points; ++e) {
            const auto k = static_cast<std::size_t>(std::nearbyint(e * handler_->ScopeStep() + 37));
            ASSERT_EQ(redraw->Trace[e], left[k]) << c.frequency << " point " << e;
        }
    }
}

TEST_F(RecordBlockTest, MeasuredToneSetsTheStepOfTheNextRedraw) {
    struct Case {
        double hz;
        const char* label5;
        std::size_t points;
    };
    const Case cases[] = {{100.0, "  5.1", 101}, {1000.0, "  1.0", 79}};
    for (const auto& c : cases) {
        SetUp();
        FeedSine(c.hz, 11);  // two results; the second one exact
        ASSERT_EQ(log_.frequencies.size(), 2u) << c.hz;
        EXPECT_EQ(log_.frequencies.back(), c.hz);
        const auto redraw = Split16(Sine(c.hz, 10000, 48000, fed_));  // BlockCount 11: odd
        EXPECT_FALSE(redraw.has_value());
        const auto next = Split16(Sine(c.hz, 10000, 48000, fed_ + 10000));
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->Label5, c.label5) << c.hz;
        EXPECT_EQ(next->Trace.size(), c.points) << c.hz;
        EXPECT_LT(next->Trace[0], 0) << "the trace starts at the rising zero crossing";
        EXPECT_GE(next->Trace[1], 0);
    }
}

TEST_F(RecordBlockTest, WithoutACrossingTheTraceStartsBeyondTheBlock) {
    const auto redraw = Split16(Samples(10000, 300));
    ASSERT_TRUE(redraw.has_value());
    EXPECT_EQ(redraw->Label4, "18001       0       0");
    EXPECT_EQ(redraw->Trace, Samples(101, 0));
}

TEST_F(RecordBlockTest, TriggerSearchRunsOnIntoWhatEarlierBlocksLeft) {
    Samples earlier(2000, 700);
    earlier[1500] = -5;
    earlier[1501] = 6;
    Split16(earlier);
    Split16(Samples(10, 1));  // odd: no redraw
    const auto redraw = Split16(Samples(100, 2));
    ASSERT_TRUE(redraw.has_value());
    EXPECT_EQ(redraw->Label4, " 1500      -5       6");
    Samples expected(100, 2);
    expected.push_back(700);  // index 100: left by the first block
    EXPECT_EQ(FirstOfBuffer(101), expected);
}

// The snapshot is all a redraw reads, down to the farthest point of the longest trace, and it
// stays as it was taken while later blocks overwrite the counter's samples: the redraw may be
// made on another thread, after the capture thread has moved on.
TEST_F(RecordBlockTest, SnapshotKeepsWhatTheRedrawReadsWhileLaterBlocksArrive) {
    Samples ramp(25000);
    for (std::size_t k = 0; k < ramp.size(); ++k) {
        ramp[k] = static_cast<std::int16_t>(k % 1000 + 1);  // no crossing anywhere
    }
    Split16(ramp);
    Split16(Samples(10, 1));
    const Bytes block = As16Bit(Samples(100, 2));
    const auto snapshot = handler_->Handle(block.data(), nullptr, 200, TBlockFormat{16, 1, 48000});
    ASSERT_TRUE(snapshot.has_value());
    const TScopeRedraw atOnce = ScopeRedrawOf(*snapshot);
    Split16(Samples(10, 1));
    Split16(Samples(25000, -7));

    const TScopeRedraw later = ScopeRedrawOf(*snapshot);
    EXPECT_EQ(later.Label4, "18001       2       3") << "no crossing: the trace starts at 18001";
    ASSERT_EQ(later.Trace.size(), 101u);
    for (std::size_t e = 0; e < later.Trace.size(); ++e) {
        ASSERT_EQ(later.Trace[e], ramp[18001 + 24 * e]) << "point " << e;
    }
    EXPECT_EQ(later.Trace, atOnce.Trace);
    EXPECT_EQ(later.Raw, atOnce.Raw);
    EXPECT_EQ(later.Label5, atOnce.Label5);
}

TEST_F(RecordBlockTest, OddBlocksCountWithoutRedrawing) {
    for (int block = 0; block < 6; ++block) {
        const auto redraw = Split16(Samples(1000, 0));
        EXPECT_EQ(redraw.has_value(), block % 2 == 0) << block;
        EXPECT_EQ(handler_->BlockCount(), block + 1);
        EXPECT_EQ(SampleCount(), 1000 * (block + 1));
    }
}

TEST_F(RecordBlockTest, EmptyBlockChangesNothing) {
    const Bytes none;
    EXPECT_FALSE(handler_->Handle(none.data(), none.data(), 0, TBlockFormat{8, 1, 11025}));
    EXPECT_EQ(handler_->BlockCount(), 0);
    EXPECT_EQ(SampleCount(), 0);
    EXPECT_EQ(handler_->Counter().SampleRate(), 48000);
}

TEST_F(RecordBlockTest, LeftChannelIsTakenFromEveryLayout) {
    const Samples left{-32768, -1, 0, 255, 256, 32767};
    const Samples right{1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        TBlockFormat format;
        Bytes lp;
        Bytes rp;  // empty: no right channel pointer
        Samples expected;
    };
    const Case cases[] = {
        {"16-bit split", {16, 2, 48000}, As16Bit(left), As16Bit(right), left},
        {"16-bit mono", {16, 1, 48000}, As16Bit(left), {}, left},
        {"16-bit interleaved", {16, 2, 48000}, As16Bit(Interleaved(left, right)), {}, left},
        // 8 bits keep the high byte: widening gives the value rounded down to a multiple of 256.
        {"8-bit mono", {8, 1, 11025}, As8Bit(left), {}, {-32768, -256, 0, 0, 256, 32512}},
        {"8-bit split",
         {8, 2, 22050},
         As8Bit(left),
         As8Bit(right),
         {-32768, -256, 0, 0, 256, 32512}},
        {"8-bit interleaved",
         {8, 2, 8000},
         As8Bit(Interleaved(left, right)),
         {},
         {-32768, -256, 0, 0, 256, 32512}},
    };
    for (const auto& c : cases) {
        SetUp();
        std::ranges::fill(handler_->Counter().Samples(), 77);
        handler_->Handle(c.lp.data(), c.rp.empty() ? nullptr : c.rp.data(),
                         static_cast<std::uint16_t>(c.lp.size()), c.format);
        EXPECT_EQ(FirstOfBuffer(left.size()), c.expected) << c.name;
        EXPECT_EQ(handler_->Counter().Samples()[left.size()], 77)
            << c.name << ": the rest is left alone";
        EXPECT_EQ(SampleCount(), static_cast<std::int32_t>(left.size())) << c.name;
        EXPECT_EQ(handler_->Counter().SampleRate(), c.format.SampleRate) << c.name;
    }
}

TEST_F(RecordBlockTest, LargestBlockFitsTheBuffer) {
    const Samples left = Sine(50.0, 32767, 48000);
    const Bytes bytes = As16Bit(left);
    handler_->Handle(bytes.data(), bytes.data(), 65534, kStandard);
    EXPECT_EQ(FirstOfBuffer(left.size()), left);
    EXPECT_EQ(SampleCount(), 32767);
}

// An 8-bit mono recording at 11025 Hz: a period of 11.025 samples. After the first result
// (which also counts the very first crossing) each result is off by less than one sample in its
// measuring period of more than 48000 samples.
TEST_F(RecordBlockTest, EightBitMonoToneAtItsOwnRateMeasuresRight) {
    constexpr std::int32_t kRate = 11025;
    std::size_t fed = 0;
    for (int block = 0; block < 30; ++block) {
        const Bytes bytes = As8Bit(Sine(1000.0, 5000, kRate, fed));
        fed += 5000;
        handler_->Handle(bytes.data(), nullptr, static_cast<std::uint16_t>(bytes.size()),
                         TBlockFormat{8, 1, kRate});
    }
    ASSERT_GE(log_.frequencies.size(), 3u);
    for (std::size_t r = 1; r < log_.frequencies.size(); ++r) {
        EXPECT_NEAR(log_.frequencies[r], 1000.0, 1000.0 / 48000.0) << "result " << r;
    }
}

// One period plus 30 samples at the recorder's own rate: 11025 / 1000 + 30 = 41.025 samples.
TEST_F(RecordBlockTest, ScopeSpansOnePeriodAtTheRecordersRate) {
    TFrequencyCounterPeer::SetFrequency(handler_->Counter(), 1000.0);
    const Bytes bytes = As8Bit(Sine(1000.0, 5000, 11025));
    const auto redraw =
        Redrawn(handler_->Handle(bytes.data(), nullptr, 5000, TBlockFormat{8, 1, 11025}));
    ASSERT_TRUE(redraw.has_value());
    EXPECT_EQ(redraw->Trace.size(), 42u);
    EXPECT_EQ(redraw->Label5, "  1.0");
}

// Each handler has its own counter, samples and block count: what one was fed never shows in
// another's redraw, whose trigger search runs on into what its own earlier blocks left.
TEST(RecordBlockHandler, TwoHandlersKeepTheirOwnSamplesAndBlocks) {
    constexpr TBlockFormat kMono{16, 1, 48000};
    const auto handle = [&](TRecordBlockHandler& handler, const Samples& samples) {
        const Bytes bytes = As16Bit(samples);
        return Redrawn(
            handler.Handle(bytes.data(), nullptr, static_cast<std::uint16_t>(bytes.size()), kMono));
    };
    Samples earlier(2000, 700);
    earlier[1500] = -5;
    earlier[1501] = 6;
    TRecordBlockHandler first;
    TRecordBlockHandler second;
    handle(first, earlier);
    handle(second, Samples(3000, -300));
    handle(second, Samples(3000, -300));
    handle(first, Samples(10, 1));

    const auto firstRedraw = handle(first, Samples(100, 2));
    ASSERT_TRUE(firstRedraw.has_value());
    EXPECT_EQ(firstRedraw->Label4, " 1500      -5       6");
    const auto secondRedraw = handle(second, Samples(100, 2));
    ASSERT_TRUE(secondRedraw.has_value());
    EXPECT_EQ(secondRedraw->Label4, " 2999    -300       0");
    EXPECT_EQ(first.BlockCount(), 3);
    EXPECT_EQ(second.BlockCount(), 3);
    EXPECT_EQ(first.Counter().State().SampleCount, 2110);
    EXPECT_EQ(second.Counter().State().SampleCount, 6100);
}

}  // namespace
}  // namespace kolebnik
