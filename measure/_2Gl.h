#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Measurement settings and the state that the counter, the record-block handler and the main
// window share. One instance for the whole run; the start-up values are constant-initialised,
// so they are in place before any other code (and before the main window) runs.
namespace kolebnik::_2Gl {

// Decimals is written on the UI thread and read by the counter on the capture thread; Frequency
// the other way round; MeasRate is set by the block path from the recorder's sample rate. Each
// is a self-contained value that publishes nothing else, and reading the value of a moment
// earlier is acceptable, so relaxed loads and stores are enough.
extern std::atomic<std::int32_t> MeasRate;  // samples per second in the frequency formula
extern std::atomic<std::int32_t> Decimals;  // digits after the point in the readout
extern std::atomic<double> Frequency;       // last result in Hz, 0.0 until the first result

// The counter's own state: touched only by the counter, on the capture thread.
extern std::int32_t Hysteresis;   // half-width of the crossing band
extern bool HighState;            // the signal last reached the upper side
extern std::int32_t CrossCount;   // band crossings since the last result
extern std::int32_t SampleCount;  // samples counted since the last result

// The latest block's left-channel samples from index 0, the blocks handled and the scope's
// step: written and read by the record-block handler and the counter on the capture thread.
extern std::array<std::int16_t, 100001> SampleBuf;
extern std::int32_t BlockCount;
extern double ScopeStep;

}  // namespace kolebnik::_2Gl
