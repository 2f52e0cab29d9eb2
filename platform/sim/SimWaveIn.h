#pragma once
// One open simulated input device. With the Manual clock the test's thread
// captures through the calls below; with the other clocks a thread of the
// device's own does, from the first Start until Close.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mm/Driver.h"
#include "platform/sim/DriverSide.h"
#include "platform/sim/SignalGenerator.h"

namespace kolebnik::sim {

class SimWaveIn final : public mm::WaveInStream {
  public:
    SimWaveIn(DriverSide& driver, const mm::WAVEFORMATEX& format, mm::WaveInPort& port,
              Clock clock);
    ~SimWaveIn() override;
    SimWaveIn(const SimWaveIn&) = delete;
    SimWaveIn& operator=(const SimWaveIn&) = delete;

    mm::MMRESULT Prepare() override;
    mm::MMRESULT Unprepare() override;
    mm::MMRESULT BufferAdded() override;
    mm::MMRESULT Start() override;
    mm::MMRESULT Stop() override;
    mm::MMRESULT Reset() override;
    mm::MMRESULT Close() override;

    // Any thread.
    bool Running() const;
    // UI thread (SimDriver::Disconnect): the device went away. Capture ends,
    // the head header is returned as it is, later buffers and starts fail.
    void Lose();

    // Manual clock, on the thread that opened the device; see SimDriver.
    bool CaptureBlock();
    void CaptureBytes(std::size_t bytes);
    // The device loses so many frames of the signal, as an overrun would.
    void Skip(std::uint64_t frames);
    bool ReturnHead();

  private:
    bool ManualAndRunning() const;
    // SIMERR_DISCONNECTED once the device was lost, else 0.
    mm::MMRESULT LossCode() const;
    // mutex_ held.
    bool CapturingLocked() const { return running_ && !lost_; }
    // Fills the head header from the signal; a tail too short for a frame
    // goes back unfilled. False when none is queued.
    bool FillHead();
    void Capture(std::size_t frames);
    void SetRunning(bool running);
    void Run();
    void RunRealTime();
    void RunAsFastAsBuffersReturn();
    void Quit();

    DriverSide& driver_;
    mm::WaveInPort& port_;
    const Clock clock_;
    const std::uint32_t sampleRate_;

    // Used only by the one thread that captures (the test's or the device's).
    SignalGenerator generator_;
    std::vector<std::uint8_t> block_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool lost_ = false;
    bool quit_ = false;
    std::uint64_t buffersAdded_ = 0;
    std::thread thread_;
};

}  // namespace kolebnik::sim
