/*
 * Generates the input signal in blocks and delivers them to the port. Start sets the running flag
 * and, unless the clock is manual, starts one thread, paced either by real time or by how fast
 * headers come back. With the manual clock the public capture calls do the same work on the
 * caller's thread, and both ways meet in Capture. The mutex guards the flags and the count of
 * added buffers, and is not held while the generator, driver or port is used. Quit ends the thread
 * for good.
 */
#include "platform/sim/SimWaveIn.h"

#include <algorithm>
#include <chrono>

namespace kolebnik::sim {
namespace {
// How far real-time capture may fall behind and still catch up. A stall of 150 ms is made up with
// about 15 slices back to back; after 500 ms most of the missed slices are never generated.
constexpr auto kMaxLag = std::chrono::milliseconds(200);
}  // namespace

SimWaveIn::SimWaveIn(DriverSide& driver, const mm::WAVEFORMATEX& format, mm::WaveInPort& port,
                     Clock clock)
    : driver_(driver),
      port_(port),
      clock_(clock),
      sampleRate_(format.nSamplesPerSec),
      generator_(format) {}

SimWaveIn::~SimWaveIn() {
    // The thread uses the members, and a std::thread must not be destroyed while joinable, so it
    // is ended first.
    Quit();
    driver_.InputClosed(this);
}

mm::MMRESULT SimWaveIn::Prepare() {
    return driver_.TakeFault(Op::WaveInPrepare);
}

mm::MMRESULT SimWaveIn::Unprepare() {
    return driver_.TakeFault(Op::WaveInUnprepare);
}

mm::MMRESULT SimWaveIn::BufferAdded() {
    if (const mm::MMRESULT lost = LossCode()) {
        return lost;
    }
    return driver_.UnlessFault(Op::WaveInAddBuffer, [this] {
        {
            std::lock_guard lock(mutex_);
            // Counted under the mutex, so the thread that waits for this number to change cannot
            // miss a header added just after it found the queue empty.
            ++buffersAdded_;
        }
        wake_.notify_all();
    });
}

mm::MMRESULT SimWaveIn::Start() {
    if (const mm::MMRESULT lost = LossCode()) {
        return lost;
    }
    return driver_.UnlessFault(Op::WaveInStart, [this] {
        {
            std::lock_guard lock(mutex_);
            running_ = true;
            // Only the first Start creates the thread; after a Stop it is still there, waiting. It
            // needs the mutex held here before it can look at the flags.
            if (clock_ != Clock::Manual && !thread_.joinable()) {
                thread_ = std::thread([this] { Run(); });
            }
        }
        wake_.notify_all();
    });
}

mm::MMRESULT SimWaveIn::Stop() {
    // A slice already being captured may still reach the port after this returns.
    return driver_.UnlessFault(Op::WaveInStop, [this] { SetRunning(false); });
}

// Nothing captured is held back here, so there is nothing to forget; the
// thread only has to stop, and it is not waited for.
mm::MMRESULT SimWaveIn::Reset() {
    return driver_.UnlessFault(Op::WaveInReset, [this] { SetRunning(false); });
}

mm::MMRESULT SimWaveIn::Close() {
    return driver_.UnlessFault(Op::WaveInClose, [this] {
        // The thread must be gone before the driver is told, since capturing calls the driver.
        Quit();
        driver_.InputClosed(this);
    });
}

bool SimWaveIn::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void SimWaveIn::Lose() {
    {
        std::lock_guard lock(mutex_);
        // Set before the head is returned, so later checks of CapturingLocked refuse to capture
        // more. Nothing clears it.
        lost_ = true;
    }
    wake_.notify_all();
    port_.ReturnHead();
}

mm::MMRESULT SimWaveIn::LossCode() const {
    std::lock_guard lock(mutex_);
    return lost_ ? SIMERR_DISCONNECTED : mm::MMSYSERR_NOERROR;
}

bool SimWaveIn::ManualAndRunning() const {
    std::lock_guard lock(mutex_);
    return clock_ == Clock::Manual && CapturingLocked();
}

bool SimWaveIn::CaptureBlock() {
    return ManualAndRunning() && FillHead();
}

void SimWaveIn::CaptureBytes(std::size_t bytes) {
    if (ManualAndRunning()) {
        Capture(generator_.FramesIn(bytes));
    }
}

void SimWaveIn::Skip(std::uint64_t frames) {
    if (ManualAndRunning()) {
        // Both sides move by the same count: the signal jumps ahead and the port learns how many
        // frames are missing.
        generator_.Skip(frames);
        port_.Lost(frames);
    }
}

bool SimWaveIn::ReturnHead() {
    return ManualAndRunning() && port_.ReturnHead();
}

bool SimWaveIn::FillHead() {
    if (!port_.HeadQueued()) {
        return false;
    }
    const std::size_t room = port_.HeadRoom();
    if (room == 0) {
        // What the front kept fills the header.
        port_.Deliver(nullptr, 0);
        return true;
    }
    Capture(generator_.FramesIn(room));
    // With 4-byte frames and 10 bytes of room, two frames fill 8 and the last 2 cannot hold
    // another, so the header goes back short. Left at the head, it would take 0 frames on each
    // further pass and the buffer-paced loop would spin.
    if (room % generator_.FrameBytes() != 0) {
        port_.ReturnHead();
    }
    return true;
}

void SimWaveIn::Capture(std::size_t frames) {
    if (frames == 0) {
        return;
    }
    const auto [left, right] = driver_.InputSignals();
    // Generate fills block_ and returns the peak, so it must run before Deliver. The peak is
    // published whether or not a header takes the block.
    driver_.PublishPeak(generator_.Generate(left, right, frames, block_));
    port_.Deliver(block_.data(), block_.size());
}

void SimWaveIn::SetRunning(bool running) {
    {
        std::lock_guard lock(mutex_);
        running_ = running;
    }
    wake_.notify_all();
}

void SimWaveIn::Run() {
    if (clock_ == Clock::RealTime) {
        RunRealTime();
    } else {
        RunAsFastAsBuffersReturn();
    }
}

// Like a sound card: a slice of signal every 10 ms whether or not a header is
// there to take it (the front counts what none takes as dropped).
void SimWaveIn::RunRealTime() {
    using Steady = std::chrono::steady_clock;
    // The slice's duration is worked out from the whole frame count rather than fixed at 10 ms:
    // 11025 Hz gives 110 frames, about 9.98 ms, so rounding does not slow the signal. Rates below
    // 100 still get one frame.
    const std::size_t frames = std::max<std::size_t>(1, sampleRate_ / 100);
    const auto slice = std::chrono::duration_cast<Steady::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / sampleRate_));
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || CapturingLocked(); });
        if (quit_) {
            return;
        }
        auto due = Steady::now() + slice;
        // A timeout gives false and means a slice is due. True means quit, stop or loss, and the
        // outer wait takes over; after a restart the first slice is due one full slice later.
        while (!wake_.wait_until(lock, due, [this] { return quit_ || !CapturingLocked(); })) {
            // Unlocked so that Stop, Lose and BufferAdded need not wait for the capture to finish.
            lock.unlock();
            Capture(frames);
            lock.lock();
            due += slice;
            // After a long stall (a debugger, a loaded machine) go on from the
            // present rather than deliver the missed time in one burst.
            if (const auto now = Steady::now(); now - due > kMaxLag) {
                due = now;
            }
        }
    }
}

void SimWaveIn::RunAsFastAsBuffersReturn() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || CapturingLocked(); });
        if (quit_) {
            return;
        }
        // Read before asking the port, so an add between the two wakes us.
        const std::uint64_t added = buffersAdded_;
        lock.unlock();
        const bool filled = FillHead();
        lock.lock();
        if (!filled) {
            wake_.wait(lock, [this, added] {
                return quit_ || !CapturingLocked() || buffersAdded_ != added;
            });
        }
    }
}

void SimWaveIn::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        running_ = false;
    }
    wake_.notify_all();
    // Joined outside the lock, because the thread needs the mutex to see quit_. Close and the
    // destructor both come here, and the second call finds nothing to join.
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace kolebnik::sim
