#pragma once
// Wave output to an ALSA PCM. A playback thread pulls the queued bytes from
// the front a period at a time, writes them to the device and has the front
// return each header once all its bytes are written. Close plays out what
// the device still holds, within the buffer's length and a second more. A
// device that goes away hands back what is queued unplayed and refuses more.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/alsa/AlsaPcm.h"
#include "platform/mm/Driver.h"

namespace kolebnik::alsa {

class AlsaWaveOut final : public mm::WaveOutStream {
  public:
    // UI thread. The playback thread starts here and waits for bytes.
    AlsaWaveOut(std::unique_ptr<AlsaPcm> pcm, mm::WaveOutPort& port);
    ~AlsaWaveOut() override;
    AlsaWaveOut(const AlsaWaveOut&) = delete;
    AlsaWaveOut& operator=(const AlsaWaveOut&) = delete;

    // UI thread, each of them; none waits for the playback thread, except
    // Close, which ends it.
    mm::MMRESULT BufferWritten() override;
    mm::MMRESULT Reset() override;
    mm::MMRESULT Close() override;

  private:
    // Playback thread.
    void Run();
    bool PullPending();
    // False when the device has no room now.
    bool WritePending();
    void RecoverLocked(long err);
    void StartWhatIsWritten();
    void DiscardQueued();
    // UI thread, once the thread has ended.
    void PlayOut();

    std::unique_ptr<AlsaPcm> pcm_;
    mm::WaveOutPort& port_;
    // Bytes pulled from the front; the thread's own.
    std::vector<std::uint8_t> pending_;
    std::size_t pendingBytes_ = 0;
    std::size_t writtenBytes_ = 0;
    std::uint64_t resetsAtPull_ = 0;
    // Counts resets, so that bytes pulled before one are not played after it.
    std::atomic<std::uint64_t> resets_{0};
    std::atomic<bool> quit_{false};
    // The code of the error that ended playback; 0 while the device works.
    std::atomic<mm::MMRESULT> lost_{0};
    std::thread thread_;
};

}  // namespace kolebnik::alsa
