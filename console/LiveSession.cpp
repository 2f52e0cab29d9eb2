/*
 * Runs a live recording from the opening of the device to its end, for a message loop that the
 * caller supplies. TLiveSession feeds recorded blocks to the counter and to the optional check and
 * fine worker, and their results wake the loop. Losses are only noted when they happen;
 * TRecovery::Serve, called on each turn of the loop, reports them and reopens the device.
 */
#include "console/LiveSession.h"

#include <algorithm>
#include <utility>

#include "console/FineHandling.h"
#include "platform/messages.h"

namespace kolebnik::console {
namespace {

// One fine reading per second of sound, each over the last second.
constexpr double kFineHopSeconds = 1.0;
// Whole seconds, because Retry prints the bare count with "s" after it.
constexpr auto kRetryEvery = std::chrono::duration_cast<std::chrono::seconds>(kRetryInterval);

}  // namespace

TLiveSession::TLiveSession(const TConsoleOptions& Options, const TWakeUp& Wake)
    : FWake(Wake),
      FResults(FSession.Counter(), [this] { FWake.Notify(); }),
      FFine([this] { FWake.Notify(); }) {
    FSession.Counter().SetDecimals(Options.Decimals);
    FSession.Counter().SetDisplay(&FResults);
    // With --status the results come checked, from the check's own thread.
    if (Options.Status) {
        FCheck = std::make_unique<TResultCheck>(
            FSession.Counter(),
            [this](const TCheckedResult& Result) { FResults.Keep(ResultWithStatus(Result)); });
        // Takes the place of FResults as the counter's display, so each result reaches FResults
        // once, through the check.
        FSession.Counter().SetDisplay(FCheck.get());
        FSession.AddConsumer(*FCheck);
    }
    if (Options.Fine) {
        FFineWorker = std::make_unique<TFineWorker>(
            kFineHopSeconds,
            [this](const TFineResult& Result, std::int64_t, std::int32_t) {
                // The stamp is the time the reading leaves the worker, not a position in the
                // sound.
                FFine.Add({std::chrono::system_clock::now(), Result});
            },
            FineChoiceOf(Options));
        FSession.AddConsumer(*FFineWorker);
    }
    platform::SetWakeUpHook([this] { FWake.Notify(); });
}

TLiveSession::~TLiveSession() {
    // The order matters: the audio goes first, so that no block reaches the consumers while they
    // are destroyed. Their callbacks use FResults, FFine and FWake, which are still alive here.
    // The hook captures this and must not outlive the session.
    FAudio.reset();
    FFineWorker.reset();
    FCheck.reset();
    platform::SetWakeUpHook({});
}

bool TLiveSession::Start(std::string& Error) {
    FAudio = std::make_unique<audio::TAudio>();
    audio::ApplyMainWindowStoredValues(*FAudio);
    // The callbacks are in place before the recorder starts, as blocks may come from then on.
    FAudio->OnRecord = [this](const audio::TRecordedBlock& Block) { Record(Block); };
    FAudio->OnRecordStopped = [this](const std::string& Reason) { Lost(Reason); };
    // Capture thread, in order with the blocks.
    FAudio->OnSoundLost = [this](const audio::TSoundLoss& Loss) {
        // Unlike Lost, this leaves FLoss alone, so the gap is reported but no reopening follows.
        FSession.RecordingStopped();
        FSoundLosses.Add(audio::SoundLossText(Loss));
    };
    audio::TRecorder& recorder = FAudio->Recorder();
    recorder.SetTrigLevel(0);
    recorder.SetTriggered(false);
    if (!recorder.Start()) {
        Error = FAudio->ErrorMsg();
        return false;
    }
    return true;
}

bool TLiveSession::Stop(std::string& Error) {
    // Needs an earlier Start, even a failed one, which leaves FAudio in place.
    if (!FAudio->Recorder().Stop()) {
        Error = FAudio->ErrorMsg();
        return false;
    }
    return true;
}

void TLiveSession::Lost(const std::string& Reason) {
    FLoss = Reason;
    FSession.RecordingStopped();
}

void TLiveSession::Record(const audio::TRecordedBlock& Block) {
    FSession.Record(Block.Left, Block.Right, Block.Size, BlockFormatOf(Block.Format));
}

void TRecovery::StartFailed(const std::string& Error) {
    Retry("kolebnik: " + Error);
    // Stays false until a Resume succeeds: that first success is then not announced as "resumed",
    // and RunLive can tell that the device never opened.
    FRecorded = false;
}

void TRecovery::Serve(TLiveSession& Session) {
    for (const std::string& lost : Session.SoundLosses().Take()) {
        FErr << "kolebnik: " << lost << "\n";
        FErr.flush();
    }
    if (const std::optional<std::string> loss = Session.TakeLoss()) {
        Retry("kolebnik: recording stopped: " + *loss);
    }
    const auto now = std::chrono::steady_clock::now();
    if (!FRetrying || now < FNextTry) {
        return;
    }
    // Set before the attempt, so a failed Resume is repeated one interval later, without another
    // message.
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

void TRecovery::Retry(const std::string& Line) {
    FErr << Line << "; trying again every " << kRetryEvery.count() << " s\n";
    FErr.flush();
    FRetrying = true;
    FNextTry = std::chrono::steady_clock::now() + kRetryEvery;
}

int RunLive(const TConsoleOptions& Options, std::ostream& Err, const TLiveLoop& Loop) {
    // Declared first and so destroyed last: the interrupt request and the session both refer to
    // it.
    const TWakeUp wake;
    if (!wake.Error().empty()) {
        Err << "kolebnik: " << wake.Error() << '\n';
        return 1;
    }
    const TInterruptRequest interrupt(&wake);
    TLiveSession session(Options, wake);
    TRecovery recovery(Err);
    std::string error;
    // A failed start does not end the run; the loop starts anyway and Serve keeps trying.
    if (!session.Start(error)) {
        recovery.StartFailed(error);
    }
    const int status = Loop(session, recovery, interrupt, wake);
    if (!session.Stop(error)) {
        Err << "kolebnik: " << error << '\n';
        return 1;
    }
    // Turns even a loop status of 0 into 1, as when --seconds runs out before the device opens.
    if (!recovery.Recorded()) {
        Err << "kolebnik: no result: the input device never opened\n";
        return 1;
    }
    return status;
}

std::optional<std::chrono::steady_clock::time_point> Earlier(
    std::optional<std::chrono::steady_clock::time_point> One,
    std::optional<std::chrono::steady_clock::time_point> Other) {
    if (One && Other) {
        return std::min(*One, *Other);
    }
    // Empty when neither is set: the loop then has nothing to do by the clock.
    return One ? One : Other;
}

}  // namespace kolebnik::console
