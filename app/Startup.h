#pragma once

namespace kolebnik::app {

// The whole program: the command line, the application object, the sound driver, the two
// windows and the event loop. Returns the exit code.
int Run(int argc, char** argv);

// The application's title "Колебник НЧ" and its version, with the application object made.
void NameTheApplication();

}  // namespace kolebnik::app
