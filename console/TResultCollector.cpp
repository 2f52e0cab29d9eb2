#include "console/TResultCollector.h"

#include <atomic>
#include <utility>

#include "measure/_2Gl.h"

namespace kolebnik::console {

TResultCollector::TResultCollector(std::function<void()> Arrived) : FArrived(std::move(Arrived)) {}

void TResultCollector::SetReadoutText(const std::string& Text) {
    TResult result{std::chrono::system_clock::now(), Text,
                   _2Gl::Frequency.load(std::memory_order_relaxed)};
    {
        const std::lock_guard lock(FMutex);
        FResults.push_back(std::move(result));
    }
    if (FArrived) {
        FArrived();
    }
}

std::vector<TResult> TResultCollector::Take() {
    const std::lock_guard lock(FMutex);
    return std::exchange(FResults, {});
}

}  // namespace kolebnik::console
