#pragma once
// One open simulated output device: it plays by recording the bytes it pulls
// (SimDriver::Played). With the Manual clock the test plays each header; with
// the other clocks a thread of the device's own plays whatever is written,
// from the first write until Close.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mm/Driver.h"
#include "platform/sim/DriverSide.h"

namespace kolebnik::sim {

class SimWaveOut final : public mm::WaveOutStream {
  public:
    SimWaveOut(DriverSide& driver, const mm::WAVEFORMATEX& format, mm::WaveOutPort& port,
               Clock clock);
    ~SimWaveOut() override;
    SimWaveOut(const SimWaveOut&) = delete;
    SimWaveOut& operator=(const SimWaveOut&) = delete;

    mm::MMRESULT Prepare() override;
    mm::MMRESULT Unprepare() override;
    mm::MMRESULT BufferWritten() override;
    mm::MMRESULT Reset() override;
    mm::MMRESULT Close() override;

    // Manual clock, on the thread that opened the device; see SimDriver.
    bool PlayOneBuffer();

  private:
    void Run();
    // Plays until the port has nothing left.
    void PlayQueued();
    std::uint64_t Resets();
    // Real time: waits until `bytes` would have been played, or for a reset
    // after the `resets`th.
    void WaitPlayed(std::size_t bytes, std::uint64_t resets);
    void Quit();

    DriverSide& driver_;
    mm::WaveOutPort& port_;
    const Clock clock_;
    const std::uint32_t bytesPerSecond_;

    // Used only by the one thread that plays (the test's or the device's).
    std::vector<std::uint8_t> chunk_;
    std::chrono::steady_clock::time_point playedUntil_{};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::uint64_t buffersWritten_ = 0;
    std::uint64_t resets_ = 0;
    std::thread thread_;
};

}  // namespace kolebnik::sim
