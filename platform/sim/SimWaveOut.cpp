#include "platform/sim/SimWaveOut.h"

#include <algorithm>

namespace kolebnik::sim {
namespace {

// Bytes moved per pull by the device's thread: 10 ms in real time, so a reset
// cuts in quickly; a large slice when playing as fast as possible.
std::size_t SliceBytes(const mm::WAVEFORMATEX& format, Clock clock) {
    const std::size_t frames = clock == Clock::RealTime
                                   ? std::max<std::size_t>(1, format.nSamplesPerSec / 100)
                                   : std::size_t{16384};
    return frames * format.nBlockAlign;
}

}  // namespace

SimWaveOut::SimWaveOut(DriverSide& driver, const mm::WAVEFORMATEX& format, mm::WaveOutPort& port,
                       Clock clock)
    : driver_(driver),
      port_(port),
      clock_(clock),
      bytesPerSecond_(format.nAvgBytesPerSec),
      chunk_(clock == Clock::Manual ? 0 : SliceBytes(format, clock)) {}

SimWaveOut::~SimWaveOut() {
    Quit();
    driver_.OutputClosed(this);
}

mm::MMRESULT SimWaveOut::Prepare() {
    return driver_.TakeFault(Op::WaveOutPrepare);
}

mm::MMRESULT SimWaveOut::Unprepare() {
    return driver_.TakeFault(Op::WaveOutUnprepare);
}

mm::MMRESULT SimWaveOut::BufferWritten() {
    return driver_.UnlessFault(Op::WaveOutWrite, [this] {
        if (clock_ == Clock::Manual) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            ++buffersWritten_;
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { Run(); });
            }
        }
        wake_.notify_all();
    });
}

// The front returns the queued headers itself; the thread only has to stop
// waiting out the slice it holds, and it is not waited for.
mm::MMRESULT SimWaveOut::Reset() {
    return driver_.UnlessFault(Op::WaveOutReset, [this] {
        {
            std::lock_guard lock(mutex_);
            ++resets_;
        }
        wake_.notify_all();
    });
}

// The front closes only with no header queued, and a slice's headers return
// only once it has played, so nothing is left to play out.
mm::MMRESULT SimWaveOut::Close() {
    return driver_.UnlessFault(Op::WaveOutClose, [this] {
        Quit();
        driver_.OutputClosed(this);
    });
}

bool SimWaveOut::PlayOneBuffer() {
    if (clock_ != Clock::Manual) {
        return false;
    }
    const auto left = port_.HeadLeft();
    if (!left) {
        return false;
    }
    // Never an empty buffer: the port copies into it even for an empty header.
    chunk_.resize(std::max<std::size_t>(*left, 1));
    const std::size_t pulled = port_.Pull(chunk_.data(), *left);
    driver_.RecordPlayed(chunk_.data(), pulled);
    port_.ReturnPulled();
    return true;
}

void SimWaveOut::Run() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = 0;
    for (;;) {
        wake_.wait(lock, [this, seen] { return quit_ || buffersWritten_ != seen; });
        if (quit_) {
            return;
        }
        // Everything written up to here is pulled below; a later write wakes
        // the loop again.
        seen = buffersWritten_;
        lock.unlock();
        PlayQueued();
        lock.lock();
    }
}

void SimWaveOut::PlayQueued() {
    for (;;) {
        // Counted before the pull, so that a reset right after it still cuts
        // the wait for these bytes short.
        const std::uint64_t resets = Resets();
        const std::size_t pulled = port_.Pull(chunk_.data(), chunk_.size());
        driver_.RecordPlayed(chunk_.data(), pulled);
        if (clock_ == Clock::RealTime && pulled > 0) {
            WaitPlayed(pulled, resets);
        }
        // Also after an empty pull: a header of 0 bytes is pulled without
        // giving any.
        port_.ReturnPulled();
        if (pulled == 0) {
            return;
        }
    }
}

std::uint64_t SimWaveOut::Resets() {
    std::lock_guard lock(mutex_);
    return resets_;
}

void SimWaveOut::WaitPlayed(std::size_t bytes, std::uint64_t resets) {
    using Steady = std::chrono::steady_clock;
    // A new burst starts now; one that goes on continues from where the last
    // slice ends, so slices follow each other without drift.
    playedUntil_ = std::max(playedUntil_, Steady::now()) +
                   std::chrono::duration_cast<Steady::duration>(
                       std::chrono::duration<double>(static_cast<double>(bytes) / bytesPerSecond_));
    std::unique_lock lock(mutex_);
    const bool cut =
        wake_.wait_until(lock, playedUntil_, [this, resets] { return quit_ || resets_ != resets; });
    if (cut) {
        playedUntil_ = Steady::now();
    }
}

void SimWaveOut::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace kolebnik::sim
