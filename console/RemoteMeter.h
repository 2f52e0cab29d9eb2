#pragma once
// The meter as an instrument on a test bench: the SCPI commands of `--serve`, answered from
// the latest readings of a live run. Each client has its own error queue and header path; the
// settings (mode, timeout, clock correction) and the statistics are the meter's, shared by
// all. Runs on the loop's thread alone, like the server that feeds it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/TResultCollector.h"
#include "measure/CalibrationRun.h"
#include "measure/ClockCorrection.h"
#include "measure/RunStatistics.h"
#include "scpi/LineServer.h"
#include "scpi/Scpi.h"
#include "settings/CalibrationStore.h"

namespace kolebnik::console {

// What the meter is set to at the start, and again by *RST.
struct TRemoteSettings {
    bool Fine = false;  // FINE mode; else COUNter
    std::optional<measure::TClockCorrection> Correction;
    // The right channel's reference tone that the fine readings are taken through, if any.
    std::optional<double> ReferenceHz;
};

class TRemoteMeter final : public scpi::TLineHandler {
  public:
    using Clock = std::chrono::steady_clock;

    // The answer to a client whose query waited: Text to send (maybe empty, when the rest of
    // its line waits again), and whether its next lines may come (Released).
    struct TReply {
        scpi::TClientId Client = 0;
        std::string Text;
        bool Released = false;
    };

    // Has the fine readings taken through a reference of this many hertz, or through none.
    using TChooseReference = std::function<void(std::optional<double> ReferenceHz)>;

    // CALibrate:CLOCk:SAVE keeps a calibration in Store under Device's name. ChooseReference
    // is called when a client changes the reference (not for the one at the start).
    TRemoteMeter(TRemoteSettings Start, const settings::TCalibrationStore& Store,
                 std::string Device, TChooseReference ChooseReference = {});

    TAnswer LineArrived(scpi::TClientId Client, std::string_view Line) override;
    void Disconnected(scpi::TClientId Client) override;

    // The counter's results and the fine readings (not yet corrected) since the last call, and
    // whether the input records now (while it does not, no reading counts as current). Returns
    // the answers of the queries that the readings, or the time Now, have completed.
    std::vector<TReply> Take(const std::vector<TResult>& Counter,
                             const std::vector<TFineReading>& Fine, bool InputLive,
                             Clock::time_point Now);
    // When the first waiting query gives up, if one waits.
    std::optional<Clock::time_point> NextDeadline() const;

  private:
    struct TWait {
        bool Calibration = false;  // else the next reading
        std::uint64_t CounterSeen = 0;
        std::uint64_t FineSeen = 0;
        Clock::time_point Deadline;
    };
    struct TClient {
        scpi::TClientId Id = 0;
        scpi::TErrorQueue Errors;
        scpi::TPath Path;
        std::vector<scpi::TUnit> Units;  // the rest of the line being run
        std::size_t Next = 0;
        std::vector<std::string> Responses;  // of the line so far
        std::optional<TWait> Wait;
    };
    struct TCommand;
    struct TCalibrating {
        scpi::TClientId Client = 0;
        measure::TCalibrationRun Run;
    };

    // Runs the client's units from Next on until the line ends or a query waits; the answer
    // of a finished line holds every response, separated by ';'.
    TAnswer RunUnits(TClient& Client);
    void RunUnit(TClient& Client, const scpi::TUnit& Unit);
    // The client's waiting query if the readings or the clock complete it; false otherwise.
    bool Complete(TClient& Client, Clock::time_point Now);
    void FinishCalibration(TClient& Client, bool TimedOut);
    void TakeCounter(double Hz);
    void TakeFine(const TFineResult& Raw);

    void Answer(TClient& Client, std::string Text) { Client.Responses.push_back(std::move(Text)); }
    // SCPI's not-a-number, with the reason in the client's queue.
    void AnswerMissing(TClient& Client, std::string_view Why);
    // The reason there is no current reading: no input, no reading yet, the status.
    std::string NoReading() const;
    // A number parameter, or nullopt with the error queued.
    std::optional<double> NumberParameter(TClient& Client, const std::string& Text);

    void Identify(TClient& Client, const scpi::TUnit& Unit);
    void Reset(TClient& Client, const scpi::TUnit& Unit);
    void ClearStatus(TClient& Client, const scpi::TUnit& Unit);
    void OperationComplete(TClient& Client, const scpi::TUnit& Unit);
    void NextError(TClient& Client, const scpi::TUnit& Unit);
    void ReadFrequency(TClient& Client, const scpi::TUnit& Unit);
    void FetchFrequency(TClient& Client, const scpi::TUnit& Unit);
    void FetchUncertainty(TClient& Client, const scpi::TUnit& Unit);
    void FetchSnr(TClient& Client, const scpi::TUnit& Unit);
    void FetchStatus(TClient& Client, const scpi::TUnit& Unit);
    void FetchStatistics(TClient& Client, const scpi::TUnit& Unit);
    void ClearStatistics(TClient& Client, const scpi::TUnit& Unit);
    void SetMode(TClient& Client, const scpi::TUnit& Unit);
    void Mode(TClient& Client, const scpi::TUnit& Unit);
    void SetTimeout(TClient& Client, const scpi::TUnit& Unit);
    void Timeout(TClient& Client, const scpi::TUnit& Unit);
    void SetClockPpm(TClient& Client, const scpi::TUnit& Unit);
    void ClockPpm(TClient& Client, const scpi::TUnit& Unit);
    void SetReference(TClient& Client, const scpi::TUnit& Unit);
    void Reference(TClient& Client, const scpi::TUnit& Unit);
    void Calibrate(TClient& Client, const scpi::TUnit& Unit);
    void SaveCalibration(TClient& Client, const scpi::TUnit& Unit);

    static const std::vector<TCommand>& Commands();
    static const scpi::THeaderTable& Headers();

    void UseReference(std::optional<double> ReferenceHz);

    TRemoteSettings FStart;
    const settings::TCalibrationStore& FStore;
    std::string FDevice;
    TChooseReference FChooseReference;

    bool FFine;
    double FTimeoutSeconds;
    std::optional<measure::TClockCorrection> FCorrection;  // not while a reference is used
    std::optional<double> FReferenceHz;
    measure::TRunStatistics FStatistics;

    bool FInputLive = true;
    std::uint64_t FCounterCount = 0;
    std::uint64_t FFineCount = 0;
    std::optional<double> FCounterLatest;
    std::optional<TFineResult> FFineLatest;

    std::optional<TCalibrating> FCalibrating;
    std::optional<settings::TCalibration> FCalibrated;  // the last result, until it is saved

    std::map<scpi::TClientId, TClient> FClients;
};

}  // namespace kolebnik::console
