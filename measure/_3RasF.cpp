#include "measure/_3RasF.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "measure/NumberFormat.h"
#include "measure/_2Gl.h"

namespace kolebnik::_3RasF {

namespace {

constexpr std::int32_t kBandHalfWidth = 1000;
// Gate and timeout are sample counts, not times: they do not follow MeasRate.
constexpr std::int32_t kGate = 48000;
constexpr std::int32_t kTimeout = 59000;
constexpr int kReadoutWidth = 5;

// Atomic only so that installing the display cannot race with a counter already running;
// keeping it alive while blocks arrive is the owner's job.
std::atomic<FrequencyDisplay*> TheDisplay{nullptr};

void ShowResult(FrequencyDisplay& Display, double Frequency) {
    Display.SetBarPosition(BarPosition(Frequency));
    Display.SetReadoutText(
        RealToStr(Frequency, kReadoutWidth, _2Gl::Decimals.load(std::memory_order_relaxed)));
    Display.SetIndicatorColor(clAqua);
    Display.EnableFlashTimer();
}

void ProduceResult() {
    using namespace _2Gl;
    const double frequency =
        (CrossCount / 2.0) * MeasRate.load(std::memory_order_relaxed) / SampleCount;
    Frequency.store(frequency, std::memory_order_relaxed);
    SampleCount = 0;
    CrossCount = 0;
    if (FrequencyDisplay* display = TheDisplay.load(std::memory_order_acquire)) {
        ShowResult(*display, frequency);
    }
}

}  // namespace

int BarPosition(double Frequency) {
    return RoundHalfEven(100.0 - (std::log10(Frequency) * 25.0 - 20.0));
}

void SetDisplay(FrequencyDisplay* Display) {
    TheDisplay.store(Display, std::memory_order_release);
}

void StartNewPeriod() {
    using namespace _2Gl;
    HighState = false;
    CrossCount = 0;
    SampleCount = 0;
}

void CountFrequency(std::int32_t Count) {
    using namespace _2Gl;
    Hysteresis = kBandHalfWidth;
    const auto end = std::min<std::int32_t>(Count, static_cast<std::int32_t>(SampleBuf.size()));
    for (std::int32_t i = 0; i < end; ++i) {
        const std::int16_t sample = SampleBuf[static_cast<std::size_t>(i)];
        // The sample is counted before it is tested, so a result's SampleCount includes it.
        ++SampleCount;
        if (HighState && sample < -Hysteresis) {
            HighState = false;
            ++CrossCount;
        }
        // The timeout forces a crossing whatever the band state, so a sample that has just
        // left the high side may count two.
        if ((!HighState && sample >= Hysteresis) || SampleCount > kTimeout) {
            HighState = true;
            ++CrossCount;
            if (SampleCount > kGate) {
                ProduceResult();
            }
        }
    }
}

}  // namespace kolebnik::_3RasF
