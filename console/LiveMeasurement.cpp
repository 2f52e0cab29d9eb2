#include "console/LiveMeasurement.h"

#include <chrono>
#include <optional>

#include "console/LiveSession.h"
#include "measure/ResultWriter.h"
#include "platform/messages.h"

namespace kolebnik::console {
namespace {

// The message loop: serves the recorder's posts and prints the results as they come. Between
// them it sleeps until Wake is notified (a post, a result, a signal) or the next thing it has
// to do by the clock: the end of --seconds, a retry of a lost device.
int PrintResults(TLiveSession& Session, TRecovery& recovery, const TConsoleOptions& Options,
                 const TFineHandling& Fine, const TInterruptRequest& Interrupt, const TWakeUp& Wake,
                 std::ostream& Out, std::ostream& Err) {
    using Clock = std::chrono::steady_clock;
    TResultWriter writer(Out, Options.Csv, Options.Fine, Options.RightReferenceHz.has_value(),
                         Options.Status);
    if (!FlushResults(Out, Err)) {
        return 1;
    }
    std::optional<Clock::time_point> deadline;
    if (Options.Seconds) {
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(*Options.Seconds));
    }
    std::int64_t printed = 0;
    for (;;) {
        platform::ProcessMessages();
        recovery.Serve(Session);
        // Each line is flushed as it is written, so that a pipe sees it at once; output that
        // fails ends the run.
        std::optional<int> ended;
        const auto printedEnough = [&] {
            if (!FlushResults(Out, Err)) {
                ended = 1;
            } else if (++printed == Options.Count || Interrupt.Requested()) {
                ended = 0;
            }
            return ended.has_value();
        };
        // The counter runs in fine mode too; its results are simply not printed.
        for (const TResult& result : Session.Results().Take()) {
            if (Options.Fine) {
                continue;
            }
            writer.Write(LocalTimeText(result.At), result.Readout, result.Frequency, result.Status);
            if (printedEnough()) {
                return *ended;
            }
        }
        for (const TFineReading& reading : Session.FineReadings().Take()) {
            TakeFineReading(Fine, writer, LocalTimeText(reading.At), reading.Result);
            if (printedEnough()) {
                return *ended;
            }
        }
        const auto now = Clock::now();
        if (Interrupt.Requested() || (deadline && now >= *deadline)) {
            return 0;
        }
        const auto wakeAt = Earlier(deadline, recovery.NextTry());
        Wake.WaitFor(wakeAt ? std::optional(*wakeAt - now) : std::nullopt);
    }
}

}  // namespace

int MeasureLive(const TConsoleOptions& Options, std::ostream& Out, std::ostream& Err,
                const TFineHandling& Fine) {
    return RunLive(Options, Err,
                   [&](TLiveSession& Session, TRecovery& Recovery,
                       const TInterruptRequest& Interrupt, const TWakeUp& Wake) {
                       return PrintResults(Session, Recovery, Options, Fine, Interrupt, Wake, Out,
                                           Err);
                   });
}

}  // namespace kolebnik::console
