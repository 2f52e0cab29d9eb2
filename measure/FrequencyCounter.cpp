#include "measure/FrequencyCounter.h"

#include <algorithm>
#include <cmath>

#include "measure/NumberFormat.h"

namespace kolebnik {

namespace {

constexpr std::int32_t kBandHalfWidth = 1000;
constexpr std::int32_t kGate = TFrequencyCounter::kGate;
constexpr std::int32_t kTimeout = TFrequencyCounter::kTimeout;
constexpr int kReadoutWidth = 5;

}  // namespace

int BarPosition(double Frequency) {
    return RoundHalfEven(100.0 - (std::log10(Frequency) * 25.0 - 20.0));
}

TFrequencyCounter::TFrequencyCounter() : FSamples(kSampleCapacity) {}

void TFrequencyCounter::SetDisplay(FrequencyDisplay* Display) {
    FDisplay.store(Display, std::memory_order_release);
}

void TFrequencyCounter::SetSampleRate(std::int32_t SamplesPerSecond) {
    FSampleRate.store(SamplesPerSecond, std::memory_order_relaxed);
}

void TFrequencyCounter::SetDecimals(std::int32_t Digits) {
    FDecimals.store(Digits, std::memory_order_relaxed);
}

void TFrequencyCounter::RestartPeriod() {
    FState.HighState = false;
    FState.CrossCount = 0;
    FState.SampleCount = 0;
}

void TFrequencyCounter::ShowResult(FrequencyDisplay& Display, double Frequency) const {
    Display.SetBarPosition(BarPosition(Frequency));
    Display.SetReadoutText(RealToStr(Frequency, kReadoutWidth, Decimals()));
    Display.SetIndicatorColor(clAqua);
    Display.EnableFlashTimer();
}

// The value is stored, and the period state brought up to date, before the display hears of
// it, so a display may read Frequency() and State().
void TFrequencyCounter::ProduceResult(TCounterState& State) {
    const double frequency = (State.CrossCount / 2.0) * SampleRate() / State.SampleCount;
    FFrequency.store(frequency, std::memory_order_relaxed);
    State.SampleCount = 0;
    State.CrossCount = 0;
    FState = State;
    if (FrequencyDisplay* display = FDisplay.load(std::memory_order_acquire)) {
        ShowResult(*display, frequency);
    }
}

// Counts on a local copy of the state, which stays in registers: counting in the fields
// themselves took half as long again (bench_counter).
void TFrequencyCounter::CountFrequency(std::int32_t Count) {
    FState.Hysteresis = kBandHalfWidth;
    TCounterState state = FState;
    const std::int16_t* samples = FSamples.data();
    const auto end = std::min<std::int32_t>(Count, static_cast<std::int32_t>(FSamples.size()));
    for (std::int32_t i = 0; i < end; ++i) {
        const std::int16_t sample = samples[i];
        // The sample is counted before it is tested, so a result's SampleCount includes it.
        ++state.SampleCount;
        if (state.HighState && sample < -state.Hysteresis) {
            state.HighState = false;
            ++state.CrossCount;
        }
        // The timeout forces a crossing whatever the band state, so a sample that has just
        // left the high side may count two.
        if ((!state.HighState && sample >= state.Hysteresis) || state.SampleCount > kTimeout) {
            state.HighState = true;
            ++state.CrossCount;
            if (state.SampleCount > kGate) {
                ProduceResult(state);
            }
        }
    }
    FState = state;
}

}  // namespace kolebnik
