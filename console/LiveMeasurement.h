#pragma once

#include <ostream>

#include "console/ConsoleOptions.h"
#include "console/FineHandling.h"

namespace kolebnik::console {

// Records from the installed sound driver's wave mapper as the main window does (its stored
// values, trigger level 0, not yet triggered) and prints each result of the window's counter
// path with the local time, until --count results, --seconds seconds or a termination signal.
// A recording that stops by itself is said on Err and started again as soon as the device is
// back. Runs its own message loop: the recorder's hidden window is served on this thread.
// Returns the exit code (0, or 1 with the reason on Err). Main thread, with no other user of
// the counter or the sound devices. With --fine each reading goes through Fine
// (TakeFineReading).
int MeasureLive(const TConsoleOptions& Options, std::ostream& Out, std::ostream& Err,
                const TFineHandling& Fine = {});

}  // namespace kolebnik::console
