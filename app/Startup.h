#pragma once

namespace kolebnik::app {

// The whole program: the command line, the application object, the sound driver, the two
// windows and the event loop. Returns the exit code.
int Run(int argc, char** argv);

// The end of either mode with its exit code, output flushed. While a driver call that was
// given up still runs (a frozen sound server), the process ends here: that call still uses the
// driver and the sound front's own objects, which the end of main would destroy under it.
int EndOfProgram(int exitCode);

// The application's title "Колебник НЧ" and its version, with the application object made.
void NameTheApplication();

}  // namespace kolebnik::app
