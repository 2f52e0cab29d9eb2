/*
 * Defines the one instance of the measurement state; constinit makes the compiler reject a start
 * value that would need code to run at start-up.
 */
#include "measure/_2Gl.h"

namespace kolebnik::_2Gl {

constinit std::atomic<std::int32_t> MeasRate{48000};
constinit std::atomic<std::int32_t> Decimals{2};
constinit std::atomic<double> Frequency{0.0};

constinit std::int32_t Hysteresis = 0;
constinit bool HighState = false;
constinit std::int32_t CrossCount = 0;
constinit std::int32_t SampleCount = 0;

constinit std::array<std::int16_t, 100001> SampleBuf{};
constinit std::int32_t BlockCount = 0;
constinit double ScopeStep = 0.0;

}  // namespace kolebnik::_2Gl
