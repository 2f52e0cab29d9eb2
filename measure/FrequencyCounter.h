#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "measure/CounterState.h"
#include "measure/FrequencyDisplay.h"

namespace kolebnik {

// The bar's position for a frequency above 0: 25 steps a decade, 1000 Hz at 45; the bar
// itself clamps it to its range. Any thread.
int BarPosition(double Frequency);

// The frequency counter: period counting over a hysteresis band of -1000..+1000, one result
// at the first rising crossing after more than 48000 samples, a forced result after 59000.
// Each counter is a meter of its own; counters share nothing.
//
// Threads: the samples, the counting and the period state belong to the capture thread (one
// block at a time). Decimals is written by the UI thread and read when a result is made, the
// frequency the other way round, and the rate is set on the capture thread from each block's
// format: each is a self-contained value that publishes nothing else, and reading the value of
// a moment earlier is acceptable, so relaxed atomics are enough.
class TFrequencyCounter {
  public:
    // Room for the longest block's left channel, with the scope's reach beyond it.
    static constexpr std::size_t kSampleCapacity = 100001;
    // A result needs more than kGate samples since the last one; past kTimeout samples one is
    // forced. Sample counts, not times: they do not follow the sample rate.
    static constexpr std::int32_t kGate = 48000;
    static constexpr std::int32_t kTimeout = 59000;

    TFrequencyCounter();
    TFrequencyCounter(const TFrequencyCounter&) = delete;
    TFrequencyCounter& operator=(const TFrequencyCounter&) = delete;

    // Installs the display that shows each result; nullptr means none (results still update
    // Frequency). The display is not owned and must outlive every count that can reach it.
    // UI thread; install it before recording starts.
    void SetDisplay(FrequencyDisplay* Display);

    // Samples per second in the frequency formula; 48000 at start-up. Any thread.
    std::int32_t SampleRate() const { return FSampleRate.load(std::memory_order_relaxed); }
    void SetSampleRate(std::int32_t SamplesPerSecond);
    // Digits after the point in the readout; 2 at start-up. Any thread.
    std::int32_t Decimals() const { return FDecimals.load(std::memory_order_relaxed); }
    void SetDecimals(std::int32_t Digits);
    // The last result in Hz, 0.0 until the first result. Any thread.
    double Frequency() const { return FFrequency.load(std::memory_order_relaxed); }

    // The samples the counter counts: the record-block handler writes each block's left
    // channel to the start, and the rest keeps what earlier blocks left there. Capture thread.
    std::span<std::int16_t> Samples() { return FSamples; }
    std::span<const std::int16_t> Samples() const { return FSamples; }

    // Counts Samples()[0 .. Count - 1]; counting carries on across calls, so a measuring
    // period may span any number of blocks. Count <= 0 counts nothing; a Count beyond the
    // buffer counts the whole buffer. Capture thread, never two at once.
    void CountFrequency(std::int32_t Count);

    // The next sample counted opens a new measuring period from the start-up state, as if it
    // were the first of the run; the last result stays. For a recording that begins again after
    // a gap, or in another format, so that no period spans the gap or two rates. Only while no
    // block can reach the counter (the recorder has closed its device and not yet opened it
    // again) on the thread that opens it, or on the capture thread between two blocks.
    void RestartPeriod();

    // Capture thread, or any thread while no block can reach the counter.
    const TCounterState& State() const { return FState; }

  private:
    friend class TFrequencyCounterPeer;  // tests: a counter put in a given state

    void ProduceResult(TCounterState& State);
    void ShowResult(FrequencyDisplay& Display, double Frequency) const;

    std::atomic<std::int32_t> FSampleRate{48000};
    std::atomic<std::int32_t> FDecimals{2};
    std::atomic<double> FFrequency{0.0};
    // Atomic only so that installing the display cannot race with a counter already running;
    // keeping it alive while blocks arrive is the owner's job.
    std::atomic<FrequencyDisplay*> FDisplay{nullptr};
    TCounterState FState;
    std::vector<std::int16_t> FSamples;
};

}  // namespace kolebnik
