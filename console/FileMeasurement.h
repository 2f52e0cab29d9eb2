#pragma once

#include <ostream>

#include "console/ConsoleOptions.h"
#include "console/FineHandling.h"

namespace kolebnik::console {

// Measures the audio file Options.InputFile (any format libsndfile reads) as fast as it
// reads: its first channel, as 16-bit samples, at the file's own rate, through the window's
// counter path. Each result is printed with its position in the file: the end of the sample
// that completed it. The counter carries on from the state it is in, which in a new process
// is its start-up state. Stops after --count results or the file's first --seconds seconds.
// Returns the exit code: 0, or 1 with the reason on Err when the file cannot be read. Main
// thread, with no other user of the counter.
// With --fine each reading goes through Fine (TakeFineReading).
int MeasureFile(const TConsoleOptions& Options, std::ostream& Out, std::ostream& Err,
                const TFineHandling& Fine = {});

}  // namespace kolebnik::console
