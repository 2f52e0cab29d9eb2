#pragma once
// Tests only: the measurement state back to its start-up values, so that each test starts
// from a known counter, buffer and block count.

#include "measure/_2Gl.h"

namespace kolebnik {

inline void ResetMeasurementState() {
    _2Gl::MeasRate = 48000;
    _2Gl::Decimals = 2;
    _2Gl::Frequency = 0.0;
    _2Gl::Hysteresis = 0;
    _2Gl::HighState = false;
    _2Gl::CrossCount = 0;
    _2Gl::SampleCount = 0;
    _2Gl::SampleBuf.fill(0);
    _2Gl::BlockCount = 0;
    _2Gl::ScopeStep = 0.0;
}

}  // namespace kolebnik
