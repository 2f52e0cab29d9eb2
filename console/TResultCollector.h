#pragma once
// The counter's display for the console: each result is kept with the moment it came, its
// readout text and its value, until the thread that prints takes it. Fine readings are kept
// the same way.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "measure/FineEstimator.h"
#include "measure/FrequencyCounter.h"
#include "measure/FrequencyDisplay.h"
#include "measure/ResultCheck.h"

namespace kolebnik::console {

// Items handed from the thread that makes them to the one that prints them.
template <typename Item>
class TArrivals {
  public:
    // Arrived, when set, is called after each item is kept (on the adding thread), so that a
    // waiting printer can wake up.
    explicit TArrivals(std::function<void()> Arrived = {}) : FArrived(std::move(Arrived)) {}

    void Add(Item Kept) {
        {
            const std::lock_guard lock(FMutex);
            FItems.push_back(std::move(Kept));
        }
        if (FArrived) {
            FArrived();
        }
    }

    // Any thread: the items kept since the last call, oldest first.
    std::vector<Item> Take() {
        const std::lock_guard lock(FMutex);
        return std::exchange(FItems, {});
    }

  private:
    std::function<void()> FArrived;
    std::mutex FMutex;
    std::vector<Item> FItems;
};

struct TResult {
    std::chrono::system_clock::time_point At;
    std::string Readout;  // as the window's readout shows it, blanks and all
    double Frequency = 0.0;
    std::string Status;  // with --status: see TReadingMarks::Status
};

struct TFineReading {
    std::chrono::system_clock::time_point At;
    TFineResult Result;
};

// A checked result as the console prints it, its status taken from its marks; kept now.
TResult ResultWithStatus(const TCheckedResult& Checked);

class TResultCollector final : public FrequencyDisplay {
  public:
    // Counter is the one whose display this is; it outlives the collector's use.
    explicit TResultCollector(const TFrequencyCounter& Counter, std::function<void()> Arrived = {});

    // The counter's thread. The result is kept at the readout: the counter stores the value
    // before it shows any of it, so the counter's frequency read here is this result's own.
    void SetBarPosition(int) override {}
    void SetReadoutText(const std::string& Text) override;
    void SetIndicatorColor(TColor) override {}
    void EnableFlashTimer() override {}

    // Any thread: the results kept since the last call, oldest first.
    std::vector<TResult> Take() { return FResults.Take(); }
    // Any thread: a result made elsewhere (a checked one) kept as the counter's are.
    void Keep(TResult Result) { FResults.Add(std::move(Result)); }

  private:
    const TFrequencyCounter& FCounter;
    TArrivals<TResult> FResults;
};

}  // namespace kolebnik::console
