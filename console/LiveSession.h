#pragma once
// What every live run of the console shares, measuring (--measure) or serving (--serve): the
// recording with its measuring session, the recovery of a device that went away, and the
// run's frame (the wake-up, the termination signals, the start and the stop).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "audio/Audio.h"
#include "console/ConsoleOptions.h"
#include "console/TInterruptRequest.h"
#include "console/TResultCollector.h"
#include "console/TWakeUp.h"
#include "measure/FineWorker.h"
#include "measure/MeasuringSession.h"
#include "measure/ResultCheck.h"

namespace kolebnik::console {

// The component, the measuring session and the counter's display for one run. The destructor
// tears down in the only safe order: the component first (its recorder stops, so no block
// reaches the session and nothing is posted any more), the fine worker and the results' check
// next (their threads end, so no reading comes any more), then the wake-up hook; the session
// and the display go last.
class TLiveSession {
  public:
    // Wake is notified of every post and result; it outlives the session. With Options.Fine
    // the fine worker runs beside the counter.
    TLiveSession(const TConsoleOptions& Options, const TWakeUp& Wake);
    ~TLiveSession();
    TLiveSession(const TLiveSession&) = delete;
    TLiveSession& operator=(const TLiveSession&) = delete;

    // As the main window starts recording: its stored values, the trigger slider at the
    // bottom (level 0, so counting starts with the first block), not yet triggered.
    bool Start(std::string& Error);
    bool Stop(std::string& Error);
    // The recording started again after it stopped by itself.
    bool Resume() { return FAudio->Recorder().Start(); }

    // With the fine worker: its readings from now on are of Choice.
    void SetFineChoice(TFineChoice Choice) { FFineWorker->SetChoice(Choice); }

    TResultCollector& Results() { return FResults; }
    TArrivals<TFineReading>& FineReadings() { return FFine; }
    // "0.8 s of sound lost (…)" for each loss of sound between two blocks since the last call.
    TArrivals<std::string>& SoundLosses() { return FSoundLosses; }
    // Why recording stopped by itself since the last call; none when it did not.
    std::optional<std::string> TakeLoss() { return std::exchange(FLoss, std::nullopt); }

  private:
    void Lost(const std::string& Reason);
    // Capture thread. The block is counted before the recorder hands its buffer back.
    void Record(const audio::TRecordedBlock& Block);

    const TWakeUp& FWake;
    TMeasuringSession FSession;
    TResultCollector FResults;
    TArrivals<TFineReading> FFine;
    TArrivals<std::string> FSoundLosses{[this] { FWake.Notify(); }};
    std::unique_ptr<TFineWorker> FFineWorker;
    std::unique_ptr<TResultCheck> FCheck;  // with --status
    // Set on this thread, by the recorder's window procedure inside ProcessMessages.
    std::optional<std::string> FLoss;
    std::unique_ptr<audio::TAudio> FAudio;
};

// A recording that stopped by itself is said in one line, the device tried again every 2 s
// (quietly) and the return said in one more: a run left overnight outlives a restart of the
// sound server. A device missing at the start (the server not up yet) is waited for in the
// same way; its first recording is no news. Sound lost between two blocks is said in a line too.
class TRecovery {
  public:
    explicit TRecovery(std::ostream& Err) : FErr(Err) {}

    void StartFailed(const std::string& Error);
    void Serve(TLiveSession& Session);

    // When Serve next has something to do, if anything.
    std::optional<std::chrono::steady_clock::time_point> NextTry() const {
        return FRetrying ? std::optional(FNextTry) : std::nullopt;
    }
    // False while the device has never opened.
    bool Recorded() const { return FRecorded; }
    // The device records now: it is neither lost nor waited for.
    bool Recording() const { return !FRetrying; }

  private:
    void Retry(const std::string& Line);

    std::ostream& FErr;
    bool FRetrying = false;
    bool FRecorded = true;
    std::chrono::steady_clock::time_point FNextTry{};
};

// The message loop of a live run: serves the recorder's posts (platform::ProcessMessages),
// the recovery (TRecovery::Serve) and the run's own business until the run ends, and returns
// its exit code.
using TLiveLoop = std::function<int(TLiveSession& Session, TRecovery& Recovery,
                                    const TInterruptRequest& Interrupt, const TWakeUp& Wake)>;

// Records from the installed sound driver's wave mapper through Loop: the wake-up and the
// termination signals are set up, the recording started (a device that does not open is
// waited for), and after the loop stopped. Returns the loop's exit code, or 1 with the reason
// on Err when the recorder does not stop or never recorded. Main thread.
int RunLive(const TConsoleOptions& Options, std::ostream& Err, const TLiveLoop& Loop);

// The earlier of two moments, either of which may be none.
std::optional<std::chrono::steady_clock::time_point> Earlier(
    std::optional<std::chrono::steady_clock::time_point> One,
    std::optional<std::chrono::steady_clock::time_point> Other);

}  // namespace kolebnik::console
