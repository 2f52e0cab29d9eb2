#include "console/LiveMeasurement.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "audio/Audio.h"
#include "console/TInterruptRequest.h"
#include "console/TResultCollector.h"
#include "console/TWakeUp.h"
#include "measure/FineWorker.h"
#include "measure/MeasuringSession.h"
#include "measure/ResultWriter.h"
#include "platform/messages.h"

namespace kolebnik::console {
namespace {

// One fine reading per second of sound, each over the last second.
constexpr double kFineHopSeconds = 1.0;
constexpr auto kRetryEvery = std::chrono::duration_cast<std::chrono::seconds>(kRetryInterval);

// The component, the measuring session and the counter's display for one run. The destructor
// tears down in the only safe order: the component first (its recorder stops, so no block
// reaches the session and nothing is posted any more), the fine worker next (its thread ends,
// so no reading comes any more), then the wake-up hook; the session and the display go last.
class TLiveSession {
  public:
    // Wake is notified of every post and result; it outlives the session.
    TLiveSession(const TConsoleOptions& Options, const TWakeUp& Wake)
        : FWake(Wake),
          FResults(FSession.Counter(), [this] { FWake.Notify(); }),
          FFine([this] { FWake.Notify(); }) {
        FSession.Counter().SetDecimals(Options.Decimals);
        FSession.Counter().SetDisplay(&FResults);
        if (Options.Fine) {
            FFineWorker = std::make_unique<TFineWorker>(
                kFineHopSeconds, [this](const TFineResult& Result, std::int64_t, std::int32_t) {
                    FFine.Add({std::chrono::system_clock::now(), Result});
                });
            FSession.AddConsumer(*FFineWorker);
        }
        platform::SetWakeUpHook([this] { FWake.Notify(); });
    }

    ~TLiveSession() {
        FAudio.reset();
        FFineWorker.reset();
        platform::SetWakeUpHook({});
    }

    TLiveSession(const TLiveSession&) = delete;
    TLiveSession& operator=(const TLiveSession&) = delete;

    // As the main window starts recording: its stored values, the trigger slider at the
    // bottom (level 0, so counting starts with the first block), not yet triggered.
    bool Start(std::string& Error) {
        FAudio = std::make_unique<audio::TAudio>();
        audio::ApplyMainWindowStoredValues(*FAudio);
        FAudio->OnRecord = [this](const audio::TRecordedBlock& Block) { Record(Block); };
        FAudio->OnRecordStopped = [this](const std::string& Reason) { Lost(Reason); };
        audio::TRecorder& recorder = FAudio->Recorder();
        recorder.SetTrigLevel(0);
        recorder.SetTriggered(false);
        if (!recorder.Start()) {
            Error = FAudio->ErrorMsg();
            return false;
        }
        return true;
    }

    bool Stop(std::string& Error) {
        if (!FAudio->Recorder().Stop()) {
            Error = FAudio->ErrorMsg();
            return false;
        }
        return true;
    }

    // The recording started again after it stopped by itself.
    bool Resume() { return FAudio->Recorder().Start(); }

    TResultCollector& Results() { return FResults; }
    TArrivals<TFineReading>& FineReadings() { return FFine; }
    // Why recording stopped by itself since the last call; none when it did not.
    std::optional<std::string> TakeLoss() { return std::exchange(FLoss, std::nullopt); }

  private:
    void Lost(const std::string& Reason) {
        FLoss = Reason;
        FSession.RecordingStopped();
    }

    // Capture thread. The block is counted before the recorder hands its buffer back.
    void Record(const audio::TRecordedBlock& Block) {
        FSession.Record(Block.Left, Block.Right, Block.Size, BlockFormatOf(Block.Format));
    }

    const TWakeUp& FWake;
    TMeasuringSession FSession;
    TResultCollector FResults;
    TArrivals<TFineReading> FFine;
    std::unique_ptr<TFineWorker> FFineWorker;
    // Set on this thread, by the recorder's window procedure inside ProcessMessages.
    std::optional<std::string> FLoss;
    std::unique_ptr<audio::TAudio> FAudio;
};

// A recording that stopped by itself is said in one line, the device tried again every 2 s
// (quietly) and the return said in one more: a run left overnight outlives a restart of the
// sound server. A device missing at the start (the server not up yet) is waited for in the
// same way; its first recording is no news.
class TRecovery {
  public:
    explicit TRecovery(std::ostream& Err) : FErr(Err) {}

    void StartFailed(const std::string& Error) {
        Retry("kolebnik: " + Error);
        FRecorded = false;
    }

    void Serve(TLiveSession& Session) {
        if (const std::optional<std::string> loss = Session.TakeLoss()) {
            Retry("kolebnik: recording stopped: " + *loss);
        }
        const auto now = std::chrono::steady_clock::now();
        if (!FRetrying || now < FNextTry) {
            return;
        }
        FNextTry = now + kRetryEvery;
        if (Session.Resume()) {
            if (FRecorded) {
                FErr << "kolebnik: recording resumed\n";
                FErr.flush();
            }
            FRetrying = false;
            FRecorded = true;
        }
    }

    // When Serve next has something to do, if anything.
    std::optional<std::chrono::steady_clock::time_point> NextTry() const {
        return FRetrying ? std::optional(FNextTry) : std::nullopt;
    }
    // False while the device has never opened.
    bool Recorded() const { return FRecorded; }

  private:
    void Retry(const std::string& Line) {
        FErr << Line << "; trying again every " << kRetryEvery.count() << " s\n";
        FErr.flush();
        FRetrying = true;
        FNextTry = std::chrono::steady_clock::now() + kRetryEvery;
    }

    std::ostream& FErr;
    bool FRetrying = false;
    bool FRecorded = true;
    std::chrono::steady_clock::time_point FNextTry{};
};

// The earlier of two moments, either of which may be none.
std::optional<std::chrono::steady_clock::time_point> Earlier(
    std::optional<std::chrono::steady_clock::time_point> One,
    std::optional<std::chrono::steady_clock::time_point> Other) {
    if (One && Other) {
        return std::min(*One, *Other);
    }
    return One ? One : Other;
}

// The message loop: serves the recorder's posts and prints the results as they come. Between
// them it sleeps until Wake is notified (a post, a result, a signal) or the next thing it has
// to do by the clock: the end of --seconds, a retry of a lost device.
int PrintResults(TLiveSession& Session, TRecovery& recovery, const TConsoleOptions& Options,
                 const TFineHandling& Fine, const TInterruptRequest& Interrupt, const TWakeUp& Wake,
                 std::ostream& Out, std::ostream& Err) {
    using Clock = std::chrono::steady_clock;
    TResultWriter writer(Out, Options.Csv, Options.Fine);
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
            writer.Write(LocalTimeText(result.At), result.Readout, result.Frequency);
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
    const TWakeUp wake;
    if (!wake.Error().empty()) {
        Err << "kolebnik: " << wake.Error() << '\n';
        return 1;
    }
    const TInterruptRequest interrupt(&wake);
    TLiveSession session(Options, wake);
    TRecovery recovery(Err);
    std::string error;
    if (!session.Start(error)) {
        recovery.StartFailed(error);
    }
    const int status = PrintResults(session, recovery, Options, Fine, interrupt, wake, Out, Err);
    if (!session.Stop(error)) {
        Err << "kolebnik: " << error << '\n';
        return 1;
    }
    if (!recovery.Recorded()) {
        Err << "kolebnik: no result: the input device never opened\n";
        return 1;
    }
    return status;
}

}  // namespace kolebnik::console
