/*
 * Feeds generated sound through a measuring session into its result check, then compares the
 * counter's figure, the fine estimate beside it and the marks made from both with what the sound
 * is known to hold. Sound makes the samples, CheckedRun::Feed cuts them into blocks, and the
 * check's callback puts each checked result into a list under a mutex. Results waits on that list,
 * so the same harness serves an inline check and one on its own thread. One test goes round the
 * session and hands ClassicMarks results filled in by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "measure/MeasuringSession.h"
#include "measure/ReadingMarks.h"
#include "measure/ResultCheck.h"
#include "tests/measure/GeneratedSignals.h"

namespace kolebnik {
namespace {

using testing::TSignal;
using testing::TTone;

// Record takes its length as a 16-bit count of bytes: a full block is 20000 of them, while one of
// more than 32767 samples would wrap in Feed's cast.
constexpr std::size_t kBlock = 10000;

// The counter's results on Samples, fed as the window's session feeds them (mono blocks of
// 10000 samples at 48000 Hz), each with its check.
class CheckedRun {
  public:
    explicit CheckedRun(TResultCheck::TThreading Threading = TResultCheck::TThreading::Inline)
        : check_(
              session_.Counter(),
              [this](const TCheckedResult& Result) {
                  // With OwnThread this runs on another thread than the test's, so the list is
                  // touched only under the lock that Results also takes.
                  const std::lock_guard lock(mutex_);
                  results_.push_back(Result);
                  arrived_.notify_one();
              },
              Threading) {
        // The check is hooked up in two places, to the counter and to the session, and both must
        // be done before the first Feed.
        session_.Counter().SetDisplay(&check_);
        session_.AddConsumer(check_);
    }

    // The last block is short when the samples do not divide evenly: 1.6 s at 48000 Hz is 76800
    // samples, seven full blocks and one of 6800. Format only labels the samples, so its rate has
    // to match the one they were generated at.
    void Feed(const std::vector<std::int16_t>& Samples, TBlockFormat Format = {16, 1, 48000}) {
        for (std::size_t at = 0; at < Samples.size(); at += kBlock) {
            const std::size_t count = std::min(kBlock, Samples.size() - at);
            session_.Record(Samples.data() + at, nullptr, static_cast<std::uint16_t>(2 * count),
                            Format);
        }
    }

    // The results once Count have come; those that came, failing, when they do not within a
    // generous bound.
    std::vector<TCheckedResult> Results(std::size_t Count) {
        // EXPECT rather than ASSERT, since a function that returns a value cannot use the latter:
        // after a timeout the caller gets a list shorter than Count. It may also be longer, as
        // everything that has come is returned, copied while the lock is held.
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(30),
                                      [&] { return results_.size() >= Count; }))
            << results_.size() << " of " << Count << " results came";
        return results_;
    }

    TMeasuringSession session_;

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<TCheckedResult> results_;
    // Declared last, so built last and destroyed first: its initialiser needs session_, and its
    // callback uses the mutex, the condition variable and the list, which must outlive it.
    TResultCheck check_;
};

TSignal Of(std::vector<TTone> Tones, double NoiseRms = 0.0) {
    TSignal signal;
    signal.Tones = std::move(Tones);
    signal.NoiseRms = NoiseRms;
    return signal;
}

TSignal Shaped(std::function<double(double, double)> Shape) {
    TSignal signal;
    signal.Shape = std::move(Shape);
    return signal;
}

// Seconds and Rate overwrite whatever the signal carried; it is taken by value, so a test's table
// of cases stays as it was.
std::vector<std::int16_t> Sound(TSignal Signal, double Seconds = 5.0, std::int32_t Rate = 48000) {
    Signal.Seconds = Seconds;
    Signal.Rate = Rate;
    return testing::Generate(Signal);
}

std::string Joined(const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& line : Lines) {
        text += line + "\n";
    }
    return text;
}

TEST(ResultCheck, EachResultGetsTheEstimateOfTheLastSecondOfItsPeriod) {
    struct Case {
        const char* name;
        TSignal signal;
        std::int32_t period;  // after the first result
        bool forced;
    };
    // At 48000 Hz a 1000 Hz tone has 48 samples a cycle, and 48048 is 1001 whole cycles, the first
    // multiple of 48 above one second. Silence offers no crossing to end a period on, so its
    // periods are forced.
    const Case cases[] = {
        {"1000 Hz", Of({{1000.0, 0.5}}), 48048, false},
        {"silence", Of({}), 59001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedRun run;
        run.Feed(Sound(c.signal));
        const std::vector<TCheckedResult> results = run.Results(3);
        // Periods follow each other without a gap, so the sum of their lengths is the sample at
        // which the current one ends, counted from the start of the run.
        std::int64_t end = 0;
        for (std::size_t k = 0; k < results.size(); ++k) {
            const TCheckedResult& result = results[k];
            end += result.Classic.PeriodSamples;
            EXPECT_EQ(result.Classic.Forced, c.forced);
            EXPECT_EQ(result.Classic.Format.SampleRate, 48000);
            ASSERT_TRUE(result.Fine.has_value()) << k;
            EXPECT_EQ(result.Fine->WindowEnd, end) << "the window ends at the result's sample";
            EXPECT_EQ(result.Fine->WindowSamples, 48000u);
            if (k > 0) {
                EXPECT_EQ(result.Classic.PeriodSamples, c.period);
            }
        }
    }
}

TEST(ResultCheck, ItsOwnThreadReportsWhatAnInlineCheckDoes) {
    const std::vector<std::int16_t> sound = Sound(Of({{440.0, 0.3}}, 0.01));
    CheckedRun inline_;
    CheckedRun threaded(TResultCheck::TThreading::OwnThread);
    inline_.Feed(sound);
    threaded.Feed(sound);
    const std::vector<TCheckedResult> expected = inline_.Results(4);
    // Waits for as many as the inline run gave, which may be more than four; the size check below
    // then guards the indexing.
    const std::vector<TCheckedResult> got = threaded.Results(expected.size());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        // Exact equality of floating-point values is meant: the thread may change when a result
        // comes, not what it says.
        EXPECT_EQ(got[k].Classic.Readout, expected[k].Classic.Readout);
        EXPECT_EQ(got[k].Classic.FrequencyHz, expected[k].Classic.FrequencyHz);
        ASSERT_TRUE(got[k].Fine && expected[k].Fine);
        EXPECT_EQ(got[k].Fine->FrequencyHz, expected[k].Fine->FrequencyHz);
        EXPECT_EQ(got[k].Fine->WindowEnd, expected[k].Fine->WindowEnd);
    }
}

// What a user meets on a bench: every look the readout can take, from the sound itself.
TEST(ResultCheck, TheMarksOfTheCounterSResultsSayWhatTheSoundHeld) {
    const auto step = testing::FrequencyStep(1000.0, 1500.0, 2.5, 0.5);
    struct Case {
        const char* name;
        TSignal signal;
        const char* status;
        const char* word;
        bool grey;
        bool emptyBar;
        const char* reason;  // the start of the tooltip's first line
    };
    // Amplitudes are fractions of full scale. 0.01 is -40 dBFS, a peak of about 328 in 16 bits and
    // so inside the ±1000 band; 1.5 runs over full scale and clips; a factor of 0.977 is 0.2 dB
    // down. Hum adds a reason but leaves the status ok.
    const Case cases[] = {
        {"clean", Of({{1000.0, 0.5}}), "ok", "", false, false, nullptr},
        {"silence", Of({}), "no-signal", "no signal", true, true,
         "no tone stands out of the noise"},
        {"weak tone", Of({{440.0, 0.01}}), "no-signal", "no signal", true, true,
         "the signal does not cross the counter's band of ±1000: the tone at 440.0 Hz, -40.0 dBFS"},
        {"white noise", Of({}, 0.2), "no-signal", "no signal", true, true,
         "no tone stands out of the noise"},
        {"two tones", Of({{1000.0, 0.3}, {1234.0, 0.3 * 0.977}}), "several-tones", "several tones",
         false, false, "a second tone at 1234 Hz, 0.2 dB weaker"},
        {"clipped", Of({{1000.0, 1.5}}), "clipped", "clipped", false, false,
         "the signal is clipped"},
        {"hum", Of({{1000.0, 0.5}, {50.0, 0.01}}), "ok", "", false, false, "mains hum at 50 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckedRun run;
        run.Feed(Sound(c.signal));
        const std::vector<TCheckedResult> results = run.Results(3);
        // The first result counts the start-up crossing.
        for (std::size_t k = 1; k < results.size(); ++k) {
            const TReadingMarks marks = ClassicMarks(results[k]);
            EXPECT_EQ(marks.Status, c.status) << k;
            EXPECT_EQ(marks.Word, c.word) << k;
            EXPECT_EQ(marks.GreyDigits, c.grey) << k;
            EXPECT_EQ(marks.EmptyBar, c.emptyBar) << k;
            if (c.reason == nullptr) {
                EXPECT_TRUE(marks.Reasons.empty()) << Joined(marks.Reasons);
            } else {
                ASSERT_FALSE(marks.Reasons.empty());
                // rfind from position 0 can match only at the very start, which makes this a
                // prefix test.
                EXPECT_EQ(Joined(marks.Reasons).rfind(c.reason, 0), 0u) << Joined(marks.Reasons);
            }
        }
    }
    // A step: the result whose period holds it is grey, those before and after are not.
    CheckedRun run;
    run.Feed(Sound(Shaped(step)));
    int acrossSeen = 0;
    for (const TCheckedResult& result : run.Results(4)) {
        const TReadingMarks marks = ClassicMarks(result);
        // The step falls at sample 120000. With periods of about 48048 samples the third runs from
        // near 96096 to near 144144 and holds it.
        const bool across = result.Fine->WindowEnd > 2.5 * 48000 &&
                            result.Fine->WindowEnd - result.Classic.PeriodSamples < 2.5 * 48000;
        SCOPED_TRACE(result.Classic.Readout);
        EXPECT_EQ(marks.GreyDigits, across);
        if (across) {
            EXPECT_EQ(marks.Word, "unsteady");
            ++acrossSeen;
        }
    }
    // Without this count the loop would also pass if no period held the step.
    EXPECT_EQ(acrossSeen, 1);
}

TEST(ResultCheck, ACountThatIsNotTheTonesIsGreyedAndSaysWhy) {
    struct Case {
        double classic;
        double fine;
        std::int32_t period;
        bool miscounted;
    };
    // The gap between the two frequencies decides, against what one count is worth: 48000 / 48048,
    // or 0.999 Hz. Half a count explains 0.47 Hz at 440 Hz, but 1.0 Hz is a whole one. At 20000 Hz
    // one sample in 48002 already shifts the figure by 0.42 Hz, so 0.4 Hz passes.
    const Case cases[] = {
        {1000.0, 1000.0, 48048, false},
        {440.47, 440.0, 48100, false},  // the start-up crossing: half a period over a second
        {957.22, 1000.0, 48048, true},
        {1001.0, 1000.0, 48048, true},     // a crossing pair too many
        {20000.4, 20000.0, 48002, false},  // a sample of the period's length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classic);
        TCheckedResult result;
        result.Classic.FrequencyHz = c.classic;
        result.Classic.PeriodSamples = c.period;
        // Fine is optional and must hold a value before the lines below write through it.
        result.Fine = TFineResult();
        result.Fine->Status = TFineStatus::Ok;
        result.Fine->FrequencyHz = c.fine;
        result.Fine->UncertaintyHz = 0.001;
        const TReadingMarks marks = ClassicMarks(result);
        EXPECT_EQ(marks.GreyDigits, c.miscounted);
        EXPECT_EQ(marks.Word, c.miscounted ? "miscounted" : "");
        EXPECT_EQ(marks.Status, c.miscounted ? "miscounted" : "ok");
    }
    // Without an estimate nothing is claimed.
    EXPECT_EQ(ClassicMarks(TCheckedResult{}).Status, "");
}

// A result counted across a change of format would mix two rates.
TEST(ResultCheck, APeriodDoesNotSpanTwoFormats) {
    CheckedRun run;
    run.Feed(Sound(Of({{1000.0, 0.5}}), 1.6));
    // The check is inline, so no more results can come between feeds and this is the index of the
    // first one at the new rate. The 1.6 s leave over half a second of an unfinished period, which
    // must not leak into it.
    const std::size_t before = run.Results(1).size();
    // 1000 Hz at 16000 Hz: a period starts afresh with the first block of the new rate.
    run.Feed(Sound(Of({{1000.0, 0.5}}), 8.0, 16000), {16, 1, 16000});
    const std::vector<TCheckedResult> results = run.Results(before + 2);
    const TCheckedResult& first = results[before];
    EXPECT_EQ(first.Classic.Format.SampleRate, 16000);
    EXPECT_NEAR(first.Classic.FrequencyHz, 1000.0, 0.5) << "the start-up crossing alone";
    EXPECT_EQ(results[before + 1].Classic.FrequencyHz, 1000.0);
}

}  // namespace
}  // namespace kolebnik
