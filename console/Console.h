#pragma once
// The console mode of the program: `kolebnik --measure ...`, `kolebnik --calibrate REF_HZ ...`,
// `kolebnik --serve [PORT] ...` and `kolebnik --list-devices`.
// The program's main hands its whole command line here when IsConsoleCommand says so:
//
//     if (kolebnik::console::IsConsoleCommand(argc, argv)) {
//         return kolebnik::console::RunConsole(argc, argv, std::cout, std::cerr);
//     }

#include <ostream>

namespace kolebnik::console {

// The first argument after the program's name is "--measure", "--calibrate" (or
// "--calibrate=REF_HZ"), "--serve" or "--list-devices". Any thread.
bool IsConsoleCommand(int argc, char** argv);

// Parses the line, installs the sound driver that -D asks for (the ALSA driver, or the
// simulated one for tone:FREQ; none for --input), runs the command and removes the driver.
// Returns the exit code: 0 done, 1 a runtime failure (no device, the recorder does not start,
// an unreadable file), 2 a bad command line; every message goes to Err. Main thread, once at
// a time, with no window of the program open.
int RunConsole(int argc, char** argv, std::ostream& Out, std::ostream& Err);

}  // namespace kolebnik::console
