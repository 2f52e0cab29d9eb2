#pragma once

#include <cstdint>

#include "measure/FrequencyDisplay.h"

// The frequency counter: period counting over a hysteresis band of -1000..+1000, one result
// at the first rising crossing after more than 48000 samples, a forced result after 59000.
namespace kolebnik::_3RasF {

// The bar's position for a frequency above 0: 25 steps a decade, 1000 Hz at 45; the bar
// itself clamps it to its range. Any thread.
int BarPosition(double Frequency);

// Installs the display that shows each result; nullptr means none (results still update
// _2Gl::Frequency). The display is not owned. UI thread; install it before recording starts
// and remove it only when no block can be in the counter any more.
void SetDisplay(FrequencyDisplay* Display);

// Counts _2Gl::SampleBuf[0 .. Count - 1]; counting carries on across calls, so a measuring
// period may span any number of blocks. Count <= 0 counts nothing; a Count beyond the buffer
// counts the whole buffer. Capture thread (the record-block handler), never two at once.
void CountFrequency(std::int32_t Count);

// The next sample counted opens a new measuring period from the start-up state, as if it were
// the first of the run; the last result stays. For a recording that begins again after a gap,
// so that no period spans the gap. Only while no block can reach the counter (the recorder
// has closed its device and not yet opened it again), on the thread that opens it.
void StartNewPeriod();

}  // namespace kolebnik::_3RasF
