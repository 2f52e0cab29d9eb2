#pragma once
// `kolebnik --serve [PORT]`: the meter without a window, measuring without end and answering
// SCPI commands of clients over TCP (the commands: console/RemoteMeter.h).

#include <memory>
#include <ostream>

#include "console/ConsoleOptions.h"
#include "scpi/LineServer.h"
#include "settings/CalibrationStore.h"

namespace kolebnik::console {

// The socket that the options' port and --listen name, with a line on Err saying where it
// listens and, when that is not this machine alone, that whoever reaches it controls the
// meter. Null, with the reason on Err, when it cannot listen.
std::unique_ptr<scpi::TListener> ListenForClients(const TConsoleOptions& Options,
                                                  std::ostream& Err);

// Records from the installed sound driver as --measure does, and answers Listener's clients
// until a termination signal. A device lost or missing is said on Err and tried again, as in
// --measure; the queries answer meanwhile that there is no input. The clock correction at the
// start is the one --measure --fine would apply (Store holds the saved ones; a calibration a
// client saves goes there too). Returns the exit code. Main thread.
int ServeLive(const TConsoleOptions& Options, std::unique_ptr<scpi::TListener> Listener,
              const settings::TCalibrationStore& Store, std::ostream& Err);

}  // namespace kolebnik::console
