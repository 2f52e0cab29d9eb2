/*
 * Runs the SCPI lines of the clients unit by unit through a command table, against settings,
 * statistics and latest readings that the clients share. A line normally ends in one answer; a
 * query for a new reading or a calibration instead leaves a TWait in its client, and the line
 * stops there with Hold set. Take then brings in readings, completes the waits that these or the
 * time satisfy, and runs the rest of those lines. It has to be called again by NextDeadline at the
 * latest, or a timeout goes unanswered. Nothing here locks, so the calls must come from one
 * thread.
 */
#include "console/RemoteMeter.h"

#include <algorithm>
#include <cmath>

#include "audio/TAudio.h"
#include "measure/FineRun.h"
#include "measure/ResultWriter.h"

namespace kolebnik::console {
namespace {

using scpi::TError;

constexpr double kDefaultTimeoutSeconds = 5.0;
// The upper bound also keeps the conversion to clock ticks in ReadFrequency well within range.
constexpr double kLongestTimeoutSeconds = 3600.0;
// A calibration that has not got its seconds of sound this long after they were due (the
// input went away) gives up.
constexpr auto kCalibrationGrace = std::chrono::seconds(10);
// Above half the recorder's 48000 samples a second a tone would fold back.
constexpr double kHighestTone = 24000.0;
constexpr int kDefaultCalibrationSeconds = 30;

// A missing value still fills its place with not-a-number, so the number of fields in an answer
// does not change.
std::string Number(std::optional<double> Value) {
    return Value ? FullPrecisionText(*Value) : std::string(scpi::kNotANumber);
}

std::string Join(const std::vector<std::string>& Parts, char Separator) {
    std::string joined;
    for (const std::string& part : Parts) {
        joined += (joined.empty() ? "" : std::string(1, Separator)) + part;
    }
    return joined;
}

}  // namespace

// One row of the command table. RunUnit checks the parameter count against the two limits before
// it calls Run, so a handler may index the parameters up to LeastParameters unchecked, and must
// test the size for the optional ones beyond.
struct TRemoteMeter::TCommand {
    std::string_view Header;
    std::size_t LeastParameters;
    std::size_t MostParameters;
    void (TRemoteMeter::*Run)(TClient&, const scpi::TUnit&);
};

// Some handlers serve two rows: MEASure and READ both wait for a new reading. A row's position is
// its identity, since Headers is built from these rows in the same order and RunUnit uses the
// index it resolves to pick the row here.
const std::vector<TRemoteMeter::TCommand>& TRemoteMeter::Commands() {
    static const std::vector<TCommand> commands{
        {"*IDN?", 0, 0, &TRemoteMeter::Identify},
        {"*RST", 0, 0, &TRemoteMeter::Reset},
        {"*CLS", 0, 0, &TRemoteMeter::ClearStatus},
        {"*OPC?", 0, 0, &TRemoteMeter::OperationComplete},
        {"SYSTem:ERRor:[NEXT]?", 0, 0, &TRemoteMeter::NextError},
        {"MEASure:FREQuency?", 0, 0, &TRemoteMeter::ReadFrequency},
        {"READ:FREQuency?", 0, 0, &TRemoteMeter::ReadFrequency},
        {"FETCh:FREQuency?", 0, 0, &TRemoteMeter::FetchFrequency},
        {"FETCh:UNCertainty?", 0, 0, &TRemoteMeter::FetchUncertainty},
        {"FETCh:SNR?", 0, 0, &TRemoteMeter::FetchSnr},
        {"FETCh:STATus?", 0, 0, &TRemoteMeter::FetchStatus},
        // STATus takes the short form STAT, so the statistics' node is STATI.
        {"FETCh:STATIstics?", 0, 0, &TRemoteMeter::FetchStatistics},
        {"STATIstics:CLEar", 0, 0, &TRemoteMeter::ClearStatistics},
        {"[SENSe]:FREQuency:MODE", 1, 1, &TRemoteMeter::SetMode},
        {"[SENSe]:FREQuency:MODE?", 0, 0, &TRemoteMeter::Mode},
        {"[SENSe]:FREQuency:TIMeout", 1, 1, &TRemoteMeter::SetTimeout},
        {"[SENSe]:FREQuency:TIMeout?", 0, 0, &TRemoteMeter::Timeout},
        {"[SENSe]:FREQuency:CLOCk:PPM", 1, 1, &TRemoteMeter::SetClockPpm},
        {"[SENSe]:FREQuency:CLOCk:PPM?", 0, 0, &TRemoteMeter::ClockPpm},
        {"[SENSe]:FREQuency:REFerence", 1, 1, &TRemoteMeter::SetReference},
        {"[SENSe]:FREQuency:REFerence?", 0, 0, &TRemoteMeter::Reference},
        {"CALibrate:CLOCk?", 1, 2, &TRemoteMeter::Calibrate},
        {"CALibrate:CLOCk:SAVE", 0, 0, &TRemoteMeter::SaveCalibration},
    };
    return commands;
}

// Built once, on first use. The texts must stay in the order of Commands, with none skipped, or a
// resolved index would run another command's handler. The views point at string literals, which
// live as long as the program.
const scpi::THeaderTable& TRemoteMeter::Headers() {
    static const scpi::THeaderTable headers([] {
        std::vector<std::string_view> texts;
        for (const TCommand& command : Commands()) {
            texts.push_back(command.Header);
        }
        return texts;
    }());
    return headers;
}

// Start is moved into FStart, so the current settings are copied from FStart and not from Start.
// This relies on FStart being declared before them in the class, as members are initialised in
// that order.
TRemoteMeter::TRemoteMeter(TRemoteSettings Start, const settings::TCalibrationStore& Store,
                           std::string Device, TChooseReference ChooseReference)
    : FStart(std::move(Start)),
      FStore(Store),
      FDevice(std::move(Device)),
      FChooseReference(std::move(ChooseReference)),
      FFine(FStart.Fine),
      FTimeoutSeconds(kDefaultTimeoutSeconds),
      FCorrection(FStart.Correction),
      FReferenceHz(FStart.ReferenceHz) {}

// The first line of a client creates its entry; later lines find its error queue and header path
// as the previous one left them. The units are replaced outright, so no line may come while the
// client waits: Hold in the answer asks the server for that.
scpi::TLineHandler::TAnswer TRemoteMeter::LineArrived(scpi::TClientId Client,
                                                      std::string_view Line) {
    TClient& client = FClients[Client];
    client.Id = Client;
    client.Units = scpi::ParseLine(Line);
    client.Next = 0;
    return RunUnits(client);
}

// A calibration goes with the client that asked for it. Left behind, it would never be finished,
// as only that client's wait does so, and every later CALibrate:CLOCk? would be refused as a
// second one.
void TRemoteMeter::Disconnected(scpi::TClientId Client) {
    FClients.erase(Client);
    if (FCalibrating && FCalibrating->Client == Client) {
        FCalibrating.reset();
    }
}

// Called both for a new line and, from Take, to go on after a completed wait. Responses gathered
// before the wait stay in the client until the line ends, so the whole line is answered at once:
// FREQ:MODE?;*OPC? in FINE mode gives "FINE;1" and a newline.
scpi::TLineHandler::TAnswer TRemoteMeter::RunUnits(TClient& Client) {
    while (!Client.Wait && Client.Next < Client.Units.size()) {
        // Next moves on before the unit runs, so a line resumed after a wait continues with the
        // following unit and does not ask the same query again.
        RunUnit(Client, Client.Units[Client.Next++]);
    }
    if (Client.Wait) {
        return {"", true};
    }
    TAnswer answer;
    // A line of settings alone, or one whose units all failed without a response, sends nothing,
    // not even an empty line.
    if (!Client.Responses.empty()) {
        answer.Text = Join(Client.Responses, ';') + "\n";
        Client.Responses.clear();
    }
    return answer;
}

// A unit that fails only queues its error in this client's queue; the units after it on the line
// still run.
void TRemoteMeter::RunUnit(TClient& Client, const scpi::TUnit& Unit) {
    if (Unit.Error != TError::None) {
        Client.Errors.Push(Unit.Error);
        return;
    }
    const std::optional<std::size_t> found = Headers().Resolve(Unit, Client.Path);
    if (!found) {
        Client.Errors.Push(TError::UndefinedHeader);
        return;
    }
    const TCommand& command = Commands()[*found];
    if (Unit.Parameters.size() > command.MostParameters) {
        Client.Errors.Push(TError::ParameterNotAllowed);
    } else if (Unit.Parameters.size() < command.LeastParameters) {
        Client.Errors.Push(TError::MissingParameter);
    } else {
        (this->*command.Run)(Client, Unit);
    }
}

std::vector<TRemoteMeter::TReply> TRemoteMeter::Take(const std::vector<TResult>& Counter,
                                                     const std::vector<TFineReading>& Fine,
                                                     bool InputLive, Clock::time_point Now) {
    // While the input is away no reading counts: one the fine worker finishes after the loss
    // holds sound from before it.
    FInputLive = InputLive;
    // The readings go in before the waits are looked at, so one that arrives in the same call as a
    // deadline still answers its query.
    if (FInputLive) {
        for (const TResult& result : Counter) {
            TakeCounter(result.Frequency);
        }
        for (const TFineReading& reading : Fine) {
            TakeFine(reading.Result);
        }
    } else {
        // Forgetting the latest readings makes the FETCh queries report the missing input. The
        // counts stay, so a READ that waits through the loss is completed by the first reading
        // after it, if its deadline has not passed.
        FCounterLatest.reset();
        FFineLatest.reset();
    }
    std::vector<TReply> replies;
    for (auto& [id, client] : FClients) {
        // The rest of a resumed line may change shared settings, which then hold for the clients
        // later in this loop. It may also wait again: the reply then has no text and does not
        // release the client.
        if (client.Wait && Complete(client, Now)) {
            const TAnswer answer = RunUnits(client);
            replies.push_back({id, answer.Text, !answer.Hold});
        }
    }
    return replies;
}

// The latest value and the count are kept in FINE mode too, so a switch to COUNter finds a current
// reading; only the statistics are limited to the selected mode.
void TRemoteMeter::TakeCounter(double Hz) {
    FCounterLatest = Hz;
    ++FCounterCount;
    if (!FFine) {
        FStatistics.AddReading(Hz, 0.0);
    }
}

void TRemoteMeter::TakeFine(const TFineResult& Raw) {
    // The fine worker may finish one reading of the choice before the reference changed.
    const std::optional<double> through =
        Raw.Reference ? std::optional(Raw.Reference->ReferenceHz) : std::nullopt;
    // Two empty options compare equal, so without a reference just the readings taken without one
    // pass. The comparison of the hertz is exact: a reading has to carry the very value that was
    // chosen.
    if (through != FReferenceHz) {
        return;
    }
    // A calibration measures the card's own clock, so it takes the readings as they are.
    if (FCalibrating) {
        measure::AddToCalibration(FCalibrating->Run, Raw);
    }
    // A reading through the reference has the card's clock taken out already.
    const bool correct = FCorrection && !FReferenceHz;
    // Raw was already given to the calibration above; correcting it first would make the
    // calibration measure only what the present correction leaves over.
    FFineLatest = correct ? measure::WithClockCorrection(Raw, *FCorrection) : Raw;
    // Readings without a frequency count as well, so a READ on a silent input ends with the next
    // reading and its status, not with the timeout.
    ++FFineCount;
    if (FFine) {
        measure::AddToRun(FStatistics, *FFineLatest);
    }
}

// The earliest deadline among the waiting clients, calibrations included. None means that time
// alone completes nothing, so the caller may sleep until something arrives.
std::optional<TRemoteMeter::Clock::time_point> TRemoteMeter::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, client] : FClients) {
        if (client.Wait && (!next || client.Wait->Deadline < *next)) {
            next = client.Wait->Deadline;
        }
    }
    return next;
}

// Puts the response of the completed query among the client's responses and clears the wait,
// without which RunUnits would not go on. A calibration wait implies that FCalibrating is set:
// Calibrate sets the two together, and FinishCalibration and Disconnected end them together.
bool TRemoteMeter::Complete(TClient& Client, Clock::time_point Now) {
    const TWait wait = *Client.Wait;
    const bool timedOut = Now >= wait.Deadline;
    if (wait.Calibration) {
        if (!timedOut && !FCalibrating->Run.Done()) {
            return false;
        }
        Client.Wait.reset();
        FinishCalibration(Client, timedOut);
        return true;
    }
    // The mode is the one selected now, not when the query began. If a client switches from
    // COUNter to FINE meanwhile, the query needs a fine reading newer than its start, which is why
    // the wait holds both counts.
    const bool arrived = FFine ? FFineCount > wait.FineSeen : FCounterCount > wait.CounterSeen;
    if (!arrived && !timedOut) {
        return false;
    }
    Client.Wait.reset();
    if (arrived) {
        FetchFrequency(Client, {});
    } else {
        AnswerMissing(Client, "no new reading within the timeout");
    }
    return true;
}

// Queues the error and still gives a response, so a client that reads one answer for each query
// does not fall out of step.
void TRemoteMeter::AnswerMissing(TClient& Client, std::string_view Why) {
    Client.Errors.Push(TError::DataStale, Why);
    Answer(Client, std::string(scpi::kNotANumber));
}

std::string TRemoteMeter::NoReading() const {
    if (!FInputLive) {
        return "no input";
    }
    // Asked when no frequency can be given, so in FINE mode a reading that is present lacks one,
    // and its status tells why.
    if (FFineLatest && FFine) {
        return std::string(FineStatusWords(FFineLatest->Status));
    }
    return "no reading yet";
}

// The callers return at once on nullopt, which leaves the setting as it was.
std::optional<double> TRemoteMeter::NumberParameter(TClient& Client, const std::string& Text) {
    const std::optional<double> value = scpi::DecimalNumber(Text);
    if (!value) {
        Client.Errors.Push(TError::DataType, "a number is expected");
    }
    return value;
}

void TRemoteMeter::Identify(TClient& Client, const scpi::TUnit&) {
    Answer(Client, "Kolebnik,kolebnik,0," KOLEBNIK_VERSION);
}

// Returns the shared settings to FStart for every client. The error queues, a running calibration
// and an unsaved result are left alone. The statistics are cleared here explicitly because
// UseReference does so only when the reference changes.
void TRemoteMeter::Reset(TClient&, const scpi::TUnit&) {
    FFine = FStart.Fine;
    FTimeoutSeconds = kDefaultTimeoutSeconds;
    FCorrection = FStart.Correction;
    UseReference(FStart.ReferenceHz);
    FStatistics.Clear();
}

void TRemoteMeter::ClearStatus(TClient& Client, const scpi::TUnit&) {
    Client.Errors.Clear();
}

// Every command has done its work by the time the next one runs.
void TRemoteMeter::OperationComplete(TClient& Client, const scpi::TUnit&) {
    Answer(Client, "1");
}

void TRemoteMeter::NextError(TClient& Client, const scpi::TUnit&) {
    Answer(Client, Client.Errors.Next());
}

// Only notes the counts seen so far and the deadline; Complete answers later. With 41 fine
// readings seen, the 42nd completes the query. The deadline is fixed here, so a later change of
// the timeout does not move it.
void TRemoteMeter::ReadFrequency(TClient& Client, const scpi::TUnit&) {
    const auto timeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(FTimeoutSeconds));
    Client.Wait = TWait{false, FCounterCount, FFineCount, Clock::now() + timeout};
}

void TRemoteMeter::FetchFrequency(TClient& Client, const scpi::TUnit&) {
    if (!FFine && FCounterLatest) {
        Answer(Client, FullPrecisionText(*FCounterLatest));
    } else if (FFine && FFineLatest && FFineLatest->HasFrequency()) {
        Answer(Client, FullPrecisionText(FFineLatest->FrequencyHz));
    } else {
        AnswerMissing(Client, NoReading());
    }
}

// Answered from the fine worker's latest reading in either mode, as the counter's results carry no
// uncertainty here. FetchSnr and FetchStatus do the same.
void TRemoteMeter::FetchUncertainty(TClient& Client, const scpi::TUnit&) {
    if (FFineLatest && FFineLatest->HasFrequency()) {
        Answer(Client, FullPrecisionText(FFineLatest->UncertaintyHz));
    } else {
        AnswerMissing(Client, NoReading());
    }
}

void TRemoteMeter::FetchSnr(TClient& Client, const scpi::TUnit&) {
    if (FFineLatest) {
        Answer(Client, FullPrecisionText(FFineLatest->SnrDb));
    } else {
        AnswerMissing(Client, NoReading());
    }
}

// Always answers with a status word, never with not-a-number. Before the first reading it is the
// word for no signal, and the queued error tells this apart from a measured one.
void TRemoteMeter::FetchStatus(TClient& Client, const scpi::TUnit&) {
    if (!FInputLive) {
        Answer(Client, "no-input");
    } else if (FFineLatest) {
        Answer(Client, std::string(FineStatusName(FFineLatest->Status)));
    } else {
        Client.Errors.Push(TError::DataStale, "no reading yet");
        Answer(Client, std::string(FineStatusName(TFineStatus::NoSignal)));
    }
}

// Five fields: count, mean, standard deviation, minimum and maximum. Those that the summary does
// not have are not-a-number.
void TRemoteMeter::FetchStatistics(TClient& Client, const scpi::TUnit&) {
    const measure::TRunSummary summary = FStatistics.Summary();
    Answer(Client, std::to_string(summary.Count) + "," + Number(summary.MeanHz) + "," +
                       Number(summary.StandardDeviationHz) + "," + Number(summary.MinimumHz) + "," +
                       Number(summary.MaximumHz));
}

void TRemoteMeter::ClearStatistics(TClient&, const scpi::TUnit&) {
    FStatistics.Clear();
}

// The statistics hold the readings of one mode: a switch starts them afresh.
void TRemoteMeter::SetMode(TClient& Client, const scpi::TUnit& Unit) {
    const std::string& mode = Unit.Parameters[0];
    const bool fine = scpi::MnemonicMatches(mode, "FINE");
    if (!fine && !scpi::MnemonicMatches(mode, "COUNter")) {
        Client.Errors.Push(TError::IllegalParameterValue, "give FINE or COUNter");
        return;
    }
    // Naming the mode already in use keeps the statistics. The latest readings of both modes are
    // kept in any case, so a FETCh right after a switch need not wait.
    if (fine != FFine) {
        FStatistics.Clear();
    }
    FFine = fine;
}

void TRemoteMeter::Mode(TClient& Client, const scpi::TUnit&) {
    Answer(Client, FFine ? "FINE" : "COUN");
}

void TRemoteMeter::SetTimeout(TClient& Client, const scpi::TUnit& Unit) {
    const std::optional<double> seconds = NumberParameter(Client, Unit.Parameters[0]);
    if (!seconds) {
        return;
    }
    // Written as a negated range so that a NaN, which fails every comparison, is refused too; the
    // other range checks of this form do the same.
    if (!(*seconds > 0.0 && *seconds <= kLongestTimeoutSeconds)) {
        Client.Errors.Push(TError::DataOutOfRange, "give seconds above 0, up to 3600");
        return;
    }
    FTimeoutSeconds = *seconds;
}

void TRemoteMeter::Timeout(TClient& Client, const scpi::TUnit&) {
    Answer(Client, FullPrecisionText(FTimeoutSeconds));
}

void TRemoteMeter::SetClockPpm(TClient& Client, const scpi::TUnit& Unit) {
    const std::optional<double> ppm = NumberParameter(Client, Unit.Parameters[0]);
    if (!ppm) {
        return;
    }
    if (!(std::abs(*ppm) <= measure::MaximumClockErrorPpm)) {
        Client.Errors.Push(TError::DataOutOfRange, "give ppm from -1000 to 1000");
        return;
    }
    // Zero removes the correction instead of storing one of 0 ppm, and ClockPpm reports none as 0.
    // A value given by hand has an uncertainty of 0, so it adds none of its own.
    FCorrection = *ppm == 0.0 ? std::nullopt : std::optional(measure::TClockCorrection{*ppm, 0.0});
}

void TRemoteMeter::ClockPpm(TClient& Client, const scpi::TUnit&) {
    Answer(Client, FullPrecisionText(FCorrection ? FCorrection->Ppm : 0.0));
}

// OFF is tried before the number. Both limits are excluded: 0 and 24000 are refused, 23999.9 is
// accepted.
void TRemoteMeter::SetReference(TClient& Client, const scpi::TUnit& Unit) {
    const std::string& value = Unit.Parameters[0];
    if (scpi::MnemonicMatches(value, "OFF")) {
        UseReference(std::nullopt);
        return;
    }
    const std::optional<double> hz = scpi::DecimalNumber(value);
    if (!hz) {
        Client.Errors.Push(TError::IllegalParameterValue, "give a frequency or OFF");
    } else if (!(*hz > 0.0 && *hz < kHighestTone)) {
        Client.Errors.Push(TError::DataOutOfRange, "give hertz above 0 and below 24000");
    } else {
        UseReference(hz);
    }
}

// A new reference makes readings of another kind: the statistics start afresh, and so does the
// fine estimator's window.
void TRemoteMeter::UseReference(std::optional<double> ReferenceHz) {
    // Choosing the same reference again must not throw away the statistics or restart the
    // estimator.
    if (ReferenceHz == FReferenceHz) {
        return;
    }
    FReferenceHz = ReferenceHz;
    FStatistics.Clear();
    if (FChooseReference) {
        FChooseReference(ReferenceHz);
    }
}

void TRemoteMeter::Reference(TClient& Client, const scpi::TUnit&) {
    Answer(Client, FReferenceHz ? FullPrecisionText(*FReferenceHz) : "OFF");
}

// Checks everything before it changes any state, so a refused calibration leaves nothing behind
// and gets no response, just the queued error. One runs at a time for the whole meter, since it
// collects the shared fine readings, and it goes on in either mode.
void TRemoteMeter::Calibrate(TClient& Client, const scpi::TUnit& Unit) {
    const std::optional<double> reference = NumberParameter(Client, Unit.Parameters[0]);
    if (!reference) {
        return;
    }
    if (!(*reference > 0.0 && *reference < kHighestTone)) {
        Client.Errors.Push(TError::DataOutOfRange, "give hertz above 0 and below 24000");
        return;
    }
    double seconds = kDefaultCalibrationSeconds;
    if (Unit.Parameters.size() > 1) {
        const std::optional<double> given = NumberParameter(Client, Unit.Parameters[1]);
        if (!given) {
            return;
        }
        seconds = *given;
    }
    // A fraction differs from its floor (2.5 against 2) and is refused. After this check the
    // conversion to int loses nothing.
    if (seconds != std::floor(seconds) || seconds < 2 || seconds > 86400) {
        Client.Errors.Push(TError::DataOutOfRange, "give whole seconds from 2 to 86400");
        return;
    }
    if (FCalibrating) {
        Client.Errors.Push(TError::Execution, "another calibration is running");
        return;
    }
    if (FReferenceHz) {
        Client.Errors.Push(TError::SettingsConflict,
                           "the readings are taken through the reference on the right channel, "
                           "which makes a calibration unnecessary");
        return;
    }
    const int whole = static_cast<int>(seconds);
    FCalibrating = TCalibrating{Client.Id, measure::TCalibrationRun(*reference, whole)};
    // The timeout setting plays no part here: the default 30 s give a deadline 40 s from now. The
    // two counts are unused by a calibration's wait.
    Client.Wait = TWait{true, 0, 0, Clock::now() + std::chrono::seconds(whole) + kCalibrationGrace};
}

// Takes the run out and frees FCalibrating first, so whichever way this ends, the next calibration
// can start. Success only keeps the result in FCalibrated; the readings are not corrected by it
// until it is saved. A failure leaves an earlier unsaved result in place.
void TRemoteMeter::FinishCalibration(TClient& Client, bool TimedOut) {
    const measure::TCalibrationRun run = std::move(FCalibrating->Run);
    FCalibrating.reset();
    const std::string missing =
        std::string(scpi::kNotANumber) + "," + std::string(scpi::kNotANumber);
    // A run that got its last second in the same pass as the deadline is still evaluated.
    if (TimedOut && !run.Done()) {
        Client.Errors.Push(TError::DataStale, "the calibration got only " +
                                                  std::to_string(run.SecondsDone()) + " of " +
                                                  std::to_string(run.Seconds()) + " s of sound");
        Answer(Client, missing);
        return;
    }
    std::string error;
    const std::optional<measure::TClockCorrection> correction = run.Result(error);
    if (!correction) {
        Client.Errors.Push(TError::DataStale, error);
        Answer(Client, missing);
        return;
    }
    FCalibrated =
        settings::TCalibration{*correction, run.ReferenceHz(), static_cast<double>(run.Seconds()),
                               LocalTimeText(std::chrono::system_clock::now())};
    Answer(Client, FullPrecisionText(correction->Ppm) + "," +
                       FullPrecisionText(correction->UncertaintyPpm));
}

// The saved calibration is the device's from now on: it applies at once and after *RST.
void TRemoteMeter::SaveCalibration(TClient& Client, const scpi::TUnit&) {
    if (!FCalibrated) {
        Client.Errors.Push(TError::SettingsConflict,
                           "no calibration to save: CALibrate:CLOCk? first");
        return;
    }
    std::string error;
    // If the store fails, FCalibrated is kept and the correction is unchanged, so the client can
    // send SAVE again. After a success the result is gone, and a second SAVE is refused.
    if (!FStore.Save(FDevice, audio::StoredSampleRate, *FCalibrated, error)) {
        Client.Errors.Push(TError::Execution, error);
        return;
    }
    FCorrection = FCalibrated->Correction;
    FStart.Correction = FCorrection;
    FCalibrated.reset();
}

}  // namespace kolebnik::console
