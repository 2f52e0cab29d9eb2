#include "console/TResultCollector.h"

#include <atomic>

#include "measure/_2Gl.h"

namespace kolebnik::console {

TResultCollector::TResultCollector(std::function<void()> Arrived) : FResults(std::move(Arrived)) {}

void TResultCollector::SetReadoutText(const std::string& Text) {
    FResults.Add(TResult{std::chrono::system_clock::now(), Text,
                         _2Gl::Frequency.load(std::memory_order_relaxed)});
}

}  // namespace kolebnik::console
