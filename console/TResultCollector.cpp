/*
 * Stamps results with the wall-clock time: those from the counter's readout go straight into the
 * queue, checked ones back to the caller.
 */
#include "console/TResultCollector.h"

#include "measure/ReadingMarks.h"

namespace kolebnik::console {

TResultCollector::TResultCollector(const TFrequencyCounter& Counter, std::function<void()> Arrived)
    : FCounter(Counter), FResults(std::move(Arrived)) {}

TResult ResultWithStatus(const TCheckedResult& Checked) {
    return {std::chrono::system_clock::now(), Checked.Classic.Readout, Checked.Classic.FrequencyHz,
            ClassicMarks(Checked).Status};
}

void TResultCollector::SetReadoutText(const std::string& Text) {
    // The status stays empty here: only ResultWithStatus fills it, from a result's marks.
    FResults.Add(TResult{std::chrono::system_clock::now(), Text, FCounter.Frequency(), {}});
}

}  // namespace kolebnik::console
