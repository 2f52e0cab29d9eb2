#pragma once
// Wave output to an ALSA PCM. A playback thread pulls the queued bytes from
// the front a period at a time, writes them to the device and has the front
// return each header once all its bytes are written. A device that starts
// from empty plays a short silence first, so that blocks handed over at the
// pace they play follow each other without a gap. At the close the device
// goes on playing what it holds (AlsaPlayOut.h), within the buffer's length
// and a second more. A device that goes away hands back what is queued
// unplayed and refuses more; so does one that takes no sound for 3 s.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/alsa/AlsaPcm.h"
#include "platform/alsa/AlsaPlayOut.h"
#include "platform/mm/Driver.h"

namespace kolebnik::alsa {

class AlsaWaveOut final : public mm::WaveOutStream {
  public:
    // UI thread. The playback thread starts here and waits for bytes. The
    // device (new, or taken over from `playOut` while it still plays) goes
    // to `playOut` at the close, which outlives the stream. The front's bytes
    // are in `format`; 8-bit sound is widened to the device's 16 bits.
    AlsaWaveOut(std::unique_ptr<AlsaPcm> pcm, const mm::WAVEFORMATEX& format, mm::WaveOutPort& port,
                AlsaPlayOut& playOut);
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
    // Pulls whole frames of the front's format into pulled_; their bytes.
    std::size_t PullFrames();
    // The pulled bytes in the device's format.
    const std::uint8_t* Pending() const;
    // False when the device has no room now.
    bool WritePending();
    snd_pcm_sframes_t PutMarginLocked();
    snd_pcm_sframes_t Write(const std::uint8_t* data, std::size_t frames);
    void RecoverLocked(long err);
    // Under the PCM's lock: a device that has taken nothing for long is lost.
    bool LostForNoSoundTakenLocked();
    void StartWhatIsWritten();
    void DiscardQueued();

    std::unique_ptr<AlsaPcm> pcm_;
    mm::WaveOutPort& port_;
    AlsaPlayOut& playOut_;
    const mm::WAVEFORMATEX frontFormat_;
    const bool widened_;
    // Bytes pulled from the front, and when widened the same in the device's
    // format; the thread's own.
    std::vector<std::uint8_t> pulled_;
    std::vector<std::uint8_t> pending_;
    std::size_t pendingBytes_ = 0;
    std::size_t writtenBytes_ = 0;
    // When the device last took frames, or was given new ones to take; the thread's own.
    std::chrono::steady_clock::time_point lastTaken_;
    // Silence put ahead of the sound when the device starts from empty.
    const std::vector<std::uint8_t> margin_;
    std::uint64_t resetsAtPull_ = 0;
    // Counts resets, so that bytes pulled before one are not played after it.
    std::atomic<std::uint64_t> resets_{0};
    std::atomic<bool> quit_{false};
    // The code of the error that ended playback; 0 while the device works.
    std::atomic<mm::MMRESULT> lost_{0};
    std::thread thread_;
};

}  // namespace kolebnik::alsa
