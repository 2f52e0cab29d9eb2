#pragma once
// PulseAudio's client library, which the PulseAudio plugin behind ALSA's
// "default" runs in this process, deadlocks when its server dies while it
// holds a block of the server's memfd memory: every later ALSA call on the
// device then hangs, and with it whoever resets or closes it. Sound data
// therefore travels through POSIX shared memory instead: the library reads a
// client configuration that takes in the one it would have read and turns
// memfd off.

namespace kolebnik::alsa {

// UI thread, before the first device is opened and while no other thread
// reads the environment. Points PULSE_CLIENTCONFIG at that configuration,
// made once per process and kept in memory, so that no file outlives it.
void TurnOffPulseMemfd();

}  // namespace kolebnik::alsa
