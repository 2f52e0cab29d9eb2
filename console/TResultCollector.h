#pragma once
// The counter's display for the console: each result is kept with the moment it came, its
// readout text and its value, until the thread that prints takes it.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "measure/FrequencyDisplay.h"

namespace kolebnik::console {

struct TResult {
    std::chrono::system_clock::time_point At;
    std::string Readout;  // as the window's readout shows it, blanks and all
    double Frequency = 0.0;
};

class TResultCollector final : public FrequencyDisplay {
  public:
    // Arrived, when set, is called after each result is kept (on the counter's thread), so
    // that a waiting printer can wake up.
    explicit TResultCollector(std::function<void()> Arrived = {});

    // The counter's thread. The result is kept at the readout: the counter stores the value
    // before it shows any of it, so _2Gl::Frequency read here is this result's own.
    void SetBarPosition(int) override {}
    void SetReadoutText(const std::string& Text) override;
    void SetIndicatorColor(TColor) override {}
    void EnableFlashTimer() override {}

    // Any thread: the results kept since the last call, oldest first.
    std::vector<TResult> Take();

  private:
    std::function<void()> FArrived;
    std::mutex FMutex;
    std::vector<TResult> FResults;
};

}  // namespace kolebnik::console
