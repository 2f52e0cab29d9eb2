#include "console/RemoteControl.h"

#include <chrono>
#include <optional>
#include <string>

#include "console/ClockCalibration.h"
#include "console/LiveSession.h"
#include "console/RemoteMeter.h"
#include "console/SoundDriver.h"
#include "platform/messages.h"

namespace kolebnik::console {

std::unique_ptr<scpi::TListener> ListenForClients(const TConsoleOptions& Options,
                                                  std::ostream& Err) {
    std::string error;
    std::unique_ptr<scpi::TListener> listener =
        scpi::TListener::Open(Options.ListenAddress, Options.Port, error);
    if (!listener) {
        Err << "kolebnik: " << error << '\n';
        return nullptr;
    }
    Err << "kolebnik: serving SCPI on " << listener->Where() << '\n';
    if (!listener->Loopback()) {
        Err << "kolebnik: the meter is reachable from the network at " << listener->Where()
            << ", with no authentication\n";
    }
    Err.flush();
    return listener;
}

namespace {

using Clock = std::chrono::steady_clock;

// The loop: between the recorder's posts and the recovery, the readings go to the meter and
// the clients are served; it sleeps in the server's wait until a socket, a post, a reading or
// a signal wakes it, or until a waiting query gives up or the lost device is tried again.
int ServeClients(TRemoteMeter& Meter, scpi::TLineServer& Server, TLiveSession& Session,
                 TRecovery& Recovery, const TInterruptRequest& Interrupt, const TWakeUp& Wake) {
    for (;;) {
        // The notifications are taken before the request is looked at: a signal after this
        // point notifies again and wakes the wait below.
        Wake.Drain();
        if (Interrupt.Requested()) {
            return 0;
        }
        platform::ProcessMessages();
        Recovery.Serve(Session);
        const auto replies = Meter.Take(Session.Results().Take(), Session.FineReadings().Take(),
                                        Recovery.Recording(), Clock::now());
        for (const TRemoteMeter::TReply& reply : replies) {
            Server.Send(reply.Client, reply.Text);
            if (reply.Released) {
                Server.Resume(reply.Client);
            }
        }
        const auto wakeAt = Earlier(Meter.NextDeadline(), Recovery.NextTry());
        Server.Serve(Wake.Descriptor(),
                     wakeAt ? std::optional(*wakeAt - Clock::now()) : std::nullopt);
    }
}

}  // namespace

int ServeLive(const TConsoleOptions& Options, std::unique_ptr<scpi::TListener> Listener,
              const settings::TCalibrationStore& Store, std::ostream& Err) {
    const TRemoteSettings start{Options.Fine, FineCorrection(Options, Store, Err),
                                Options.RightReferenceHz};
    // Either mode may be asked for at any time, so the fine worker runs beside the counter.
    TConsoleOptions measuring = Options;
    measuring.Fine = true;
    return RunLive(measuring, Err,
                   [&](TLiveSession& Session, TRecovery& Recovery,
                       const TInterruptRequest& Interrupt, const TWakeUp& Wake) {
                       TRemoteMeter meter(
                           start, Store, CalibrationDeviceName(Options.Source),
                           [&Session](std::optional<double> ReferenceHz) {
                               Session.SetFineChoice({TFineChannel::Left, ReferenceHz});
                           });
                       scpi::TLineServer server(std::move(Listener), meter, Err);
                       return ServeClients(meter, server, Session, Recovery, Interrupt, Wake);
                   });
}

}  // namespace kolebnik::console
