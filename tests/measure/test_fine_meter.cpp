/*
 * Checks when a sliding-window frequency meter gives readings, that a worker gives them on another
 * thread, and how a reading is printed. Generated 16-bit signals are cut into blocks and handed
 * over; a callback gathers each result with the sample position where its window ends, and the
 * tests compare those positions with window and hop arithmetic. The worker tests collect reports
 * under a mutex, wait for an expected number, and look at the copies once the worker has been
 * destroyed. The text tests need no signal: they set hand-made results against expected strings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "measure/FineMeter.h"
#include "measure/FineText.h"
#include "measure/FineWorker.h"
#include "tests/measure/GeneratedSignals.h"

namespace kolebnik {
namespace {

using testing::Generate;
using testing::TSignal;

struct TReading {
    TFineResult Result;
    // Position just past the window's last sample, counted from the meter's start, its last
    // restart or a change of rate.
    std::int64_t EndSample = 0;
};

// The meter keeps its state between calls, so a second call goes on from where the first one
// stopped unless the meter is restarted. BlockSize must not be zero, or the loop would never
// advance.
std::vector<TReading> Measure(TFineMeter& Meter, const std::vector<std::int16_t>& Samples,
                              std::size_t BlockSize) {
    std::vector<TReading> readings;
    for (std::size_t start = 0; start < Samples.size(); start += BlockSize) {
        // The last block may be shorter; a subspan reaching past the end would be undefined
        // behaviour.
        const std::size_t length = std::min(BlockSize, Samples.size() - start);
        Meter.Append(std::span(Samples).subspan(start, length),
                     [&](const TFineResult& Result, std::int64_t End) {
                         readings.push_back({Result, End});
                     });
    }
    return readings;
}

TSignal Tone(double Seconds, double Hz = 1000.0) {
    TSignal signal;
    signal.Seconds = Seconds;
    signal.Tones = {{Hz, 0.5, 0.2}};
    return signal;
}

// At 48 kHz, 2.6 s is 124800 samples. The window takes 48000 and the hop 12000, so readings end at
// 48000, 60000 and so on up to 120000: seven, as an eighth would need 132000. The first block size
// feeds everything at once; 4801 divides neither window nor hop, so windows end inside blocks.
TEST(FineMeter, FirstEstimateWhenTheWindowIsFullThenOneEveryHopWhateverTheBlocks) {
    const std::vector<std::int16_t> samples = Generate(Tone(2.6));
    std::vector<double> reference;
    for (std::size_t block :
         {std::size_t{124800}, std::size_t{10000}, std::size_t{4801}, std::size_t{1}}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        TFineMeter meter(48000, 1.0, 0.25);
        const std::vector<TReading> readings = Measure(meter, samples, block);
        ASSERT_EQ(readings.size(), 7u);
        for (std::size_t k = 0; k < readings.size(); ++k) {
            EXPECT_EQ(readings[k].EndSample, 48000 + 12000 * static_cast<std::int64_t>(k));
            EXPECT_EQ(readings[k].Result.Status, TFineStatus::Ok);
            // Only the first block size fills the reference. Later sizes must match it exactly,
            // not within a tolerance, so the arithmetic may not depend on how the samples were
            // cut.
            if (reference.size() < readings.size()) {
                reference.push_back(readings[k].Result.FrequencyHz);
            }
            EXPECT_EQ(readings[k].Result.FrequencyHz, reference[k]);
        }
    }
}

// After a step the reading is right once a window lies wholly after it, at most a second and a
// hop later; every window that holds the step says so.
TEST(FineMeter, StepResponse) {
    // The three steps fall differently against the quarter-second hop. For 2.0 the window from 2.0
    // to 3.0 is already right, 1.0 s later; for 2.1 the first right one ends at 3.25, 1.15 s
    // later.
    for (double stepAt : {2.0, 2.1, 2.2}) {
        SCOPED_TRACE("step at " + std::to_string(stepAt) + " s");
        TSignal signal;
        signal.Seconds = 4.0;
        signal.Shape = testing::FrequencyStep(1000.0, 1010.0, stepAt, 0.5);
        TFineMeter meter(48000, 1.0, 0.25);
        double firstRight = 0.0;
        for (const TReading& reading : Measure(meter, Generate(signal), 10000)) {
            const double end = reading.EndSample / 48000.0;
            const double start = end - 1.0;
            const TFineResult& result = reading.Result;
            // Both comparisons are strict: a window that ends or starts exactly at the step holds
            // one frequency only and must be Ok.
            if (start < stepAt && end > stepAt) {
                EXPECT_EQ(result.Status, TFineStatus::Unsteady) << "window ending at " << end;
                continue;
            }
            EXPECT_EQ(result.Status, TFineStatus::Ok) << "window ending at " << end;
            EXPECT_NEAR(result.FrequencyHz, end <= stepAt ? 1000.0 : 1010.0, 1e-6);
            // Zero stands for "none yet", which works because no window can end at zero.
            if (end > stepAt && firstRight == 0.0) {
                firstRight = end;
            }
        }
        EXPECT_GT(firstRight, stepAt);
        EXPECT_LE(firstRight - stepAt, 1.25);
    }
}

// 1.5 s is 72000 samples, giving windows that end at 48000 and 72000. Without the restart the
// second pass would go on counting and give ends at 96000, 120000 and 144000.
TEST(FineMeter, RestartWaitsForAWholeNewWindow) {
    const std::vector<std::int16_t> samples = Generate(Tone(1.5));
    TFineMeter meter(48000, 1.0, 0.5);
    EXPECT_EQ(Measure(meter, samples, 10000).size(), 2u);
    meter.Restart();
    const std::vector<TReading> again = Measure(meter, samples, 10000);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].EndSample, 48000);
}

// Collects the worker's reports; Wait returns once Count have come (or a long time passed,
// which only a failing test waits for).
class TReports {
  public:
    // Called from the worker's thread. The three lists grow under one lock, so the same index in
    // each belongs to the same report.
    void Add(const TFineResult& Result, std::int64_t End, std::int32_t Rate) {
        const std::lock_guard lock(FMutex);
        FReadings.push_back({Result, End});
        FRates.push_back(Rate);
        FThreads.push_back(std::this_thread::get_id());
        FChanged.notify_all();
    }
    // A timeout isn't told to the caller, so tests check the number of readings afterwards.
    void Wait(std::size_t Count) {
        std::unique_lock lock(FMutex);
        FChanged.wait_for(lock, std::chrono::seconds(60),
                          [&] { return FReadings.size() >= Count; });
    }
    // Returns a copy, as a reference would be read after the lock is gone.
    std::vector<TReading> Readings() {
        const std::lock_guard lock(FMutex);
        return FReadings;
    }
    std::vector<std::int32_t> Rates() {
        const std::lock_guard lock(FMutex);
        return FRates;
    }
    std::vector<std::thread::id> Threads() {
        const std::lock_guard lock(FMutex);
        return FThreads;
    }

  private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<TReading> FReadings;
    std::vector<std::int32_t> FRates;
    std::vector<std::thread::id> FThreads;
};

void PushInBlocks(TFineWorker& Worker, const std::vector<std::int16_t>& Samples,
                  std::int32_t Rate) {
    for (std::size_t start = 0; start < Samples.size(); start += 10000) {
        Worker.Push(
            std::span(Samples).subspan(start, std::min<std::size_t>(10000, Samples.size() - start)),
            Rate);
    }
}

// With a half-second hop, two seconds at 48 kHz give ends at 48000, 72000 and 96000. The one
// second at 44.1 kHz fills a single window, whose end is counted from the change of rate: 44100
// and not 140100.
TEST(FineWorker, EstimatesOnItsOwnThreadInOrderAndANewRateStartsANewWindow) {
    // Declared outside the worker's scope because the callback holds a reference to it and must
    // not outlive it.
    TReports reports;
    {
        TFineWorker worker(0.5, [&](const TFineResult& Result, std::int64_t End,
                                    std::int32_t Rate) { reports.Add(Result, End, Rate); });
        PushInBlocks(worker, Generate(Tone(2.0)), 48000);
        TSignal other = Tone(1.0, 440.0);
        other.Rate = 44100;
        PushInBlocks(worker, Generate(other), 44100);
        reports.Wait(4);
    }
    const std::vector<TReading> readings = reports.Readings();
    ASSERT_EQ(readings.size(), 4u);
    const std::vector<std::int64_t> ends = {48000, 72000, 96000, 44100};
    const std::vector<double> hz = {1000.0, 1000.0, 1000.0, 440.0};
    for (std::size_t k = 0; k < readings.size(); ++k) {
        EXPECT_EQ(readings[k].EndSample, ends[k]);
        EXPECT_NEAR(readings[k].Result.FrequencyHz, hz[k], 1e-6);
        EXPECT_NE(reports.Threads()[k], std::this_thread::get_id());
    }
    EXPECT_EQ(reports.Rates().back(), 44100);
}

// The first 0.6 s is 28800 samples, short of the 48000 a window needs, so nothing can be reported
// before the restart. The second of sound after it fills exactly one window.
TEST(FineWorker, RestartForgetsTheSoundSoFarAndAnUnusableRateIsIgnored) {
    TReports reports;
    {
        TFineWorker worker(1.0, [&](const TFineResult& Result, std::int64_t End,
                                    std::int32_t Rate) { reports.Add(Result, End, Rate); });
        const std::vector<std::int16_t> samples = Generate(Tone(0.6));
        PushInBlocks(worker, samples, 48000);
        worker.Push(samples, 0);
        worker.Restart();
        PushInBlocks(worker, Generate(Tone(1.0)), 48000);
        reports.Wait(1);
    }
    const std::vector<TReading> readings = reports.Readings();
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].EndSample, 48000);
}

// A worker held in its first report falls more than ten seconds behind and lets the sound go;
// the choice made meanwhile is no sound and holds for the readings after.
TEST(FineWorker, AChoiceMadeWhileFarBehindOutlivesTheSoundLetGo) {
    TReports reports;
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    {
        TFineWorker worker(1.0,
                           [&](const TFineResult& Result, std::int64_t End, std::int32_t Rate) {
                               // The exchange lets only the first report through here; setting the
                               // promise a second time would throw.
                               if (first.exchange(false)) {
                                   held.set_value();
                                   released.wait();
                               }
                               reports.Add(Result, End, Rate);
                           });
        PushInBlocks(worker, Generate(Tone(1.0)), 48000);
        ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        // The worker is known to be blocked in its callback by now, so the choice comes after the
        // first window and before the twelve seconds pushed below.
        worker.SetChoice({TFineChannel::Right, std::nullopt});
        const std::vector<std::int16_t> left = Generate(Tone(12.0));
        // The channels carry different tones, so the frequency of a reading tells which one was
        // measured.
        const std::vector<std::int16_t> right = Generate(Tone(12.0, 440.0));
        for (std::size_t start = 0; start < left.size(); start += 10000) {
            const std::size_t length = std::min<std::size_t>(10000, left.size() - start);
            worker.Push(std::span(left).subspan(start, length), 48000,
                        std::vector<std::int16_t>(
                            right.begin() + static_cast<std::ptrdiff_t>(start),
                            right.begin() + static_cast<std::ptrdiff_t>(start + length)));
        }
        // Released only after all twelve seconds are pushed, so that the backlog has passed ten
        // seconds while the worker stood still.
        release.set_value();
        reports.Wait(2);
    }
    const std::vector<TReading> readings = reports.Readings();
    // Only a lower bound: the test needs the first reading after the release, not how many follow.
    ASSERT_GE(readings.size(), 2u);
    EXPECT_NEAR(readings[0].Result.FrequencyHz, 1000.0, 1e-6);
    EXPECT_NEAR(readings[1].Result.FrequencyHz, 440.0, 1e-6) << "the right channel, as chosen";
}

// Uncertainties are rounded up, never to nearest: 3.2 becomes 4. Below one they keep a single
// digit, chosen after rounding, so 0.0000096 becomes 0.00001 with five decimals, not six. Nine
// decimals is the most, which turns 1e-12 into 0.000000001.
TEST(FineText, DigitsFollowTheUncertainty) {
    const std::vector<std::tuple<double, int, const char*>> cases = {
        {0.0000372, 5, "0.00004"},
        {0.00004, 5, "0.00004"},
        {0.0000096, 5, "0.00001"},
        {0.25, 1, "0.3"},
        {0.96, 0, "1"},
        {3.2, 0, "4"},
        {47.0, 0, "47"},
        {1e-12, 9, "0.000000001"},
    };
    for (const auto& [uncertainty, decimals, text] : cases) {
        SCOPED_TRACE(uncertainty);
        EXPECT_EQ(FineDecimals(uncertainty), decimals);
        EXPECT_EQ(UncertaintyText(uncertainty, decimals), text);
    }
}

TFineResult Reading(TFineStatus Status, double Hz, double Uncertainty) {
    TFineResult result;
    result.Status = Status;
    result.FrequencyHz = Hz;
    result.UncertaintyHz = Uncertainty;
    return result;
}

// The readout drops decimals to fit its width: 997.30012 has nine characters, so a width of 8
// gives 997.3001. A width of 20 adds none beyond what the uncertainty supports. A status other
// than Ok replaces the number with its words, even when they are longer than the width.
TEST(FineText, ReadingAndReadout) {
    const std::vector<std::tuple<TFineResult, const char*, int, const char*>> cases = {
        {Reading(TFineStatus::Ok, 997.3001234, 0.0000372), "997.30012 ±0.00004 Hz ok", 8,
         "997.3001"},
        {Reading(TFineStatus::Ok, 997.3001234, 0.0000372), "997.30012 ±0.00004 Hz ok", 20,
         "997.30012"},
        {Reading(TFineStatus::Ok, 21999.9999, 0.3), "22000.0 ±0.3 Hz ok", 5, "22000"},
        {Reading(TFineStatus::Unsteady, 1000.31, 0.2), "1000.3 ±0.2 Hz unsteady", 8, "unsteady"},
        {Reading(TFineStatus::NoSignal, 0.0, 0.0), "no signal", 8, "no signal"},
        {Reading(TFineStatus::SeveralTones, 1300.0, 0.01), "1300.00 ±0.01 Hz several tones", 8,
         "several tones"},
        {Reading(TFineStatus::Clipped, 0.0, 0.0), "clipped", 8, "clipped"},
    };
    for (const auto& [result, reading, width, readout] : cases) {
        EXPECT_EQ(FineReadingText(result), reading);
        EXPECT_EQ(FineReadoutText(result, width), readout);
    }
}

}  // namespace
}  // namespace kolebnik
