/*
 * Stamps each readout text with the current time and the counter's frequency, and queues it for
 * the thread that prints.
 */
#include "console/TResultCollector.h"

namespace kolebnik::console {

TResultCollector::TResultCollector(const TFrequencyCounter& Counter, std::function<void()> Arrived)
    : FCounter(Counter), FResults(std::move(Arrived)) {}

void TResultCollector::SetReadoutText(const std::string& Text) {
    FResults.Add(TResult{std::chrono::system_clock::now(), Text, FCounter.Frequency()});
}

}  // namespace kolebnik::console
