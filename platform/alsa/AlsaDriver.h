#pragma once
// The real sound driver: wave input and output through ALSA (hardware cards,
// and a sound server through ALSA's "default"), with the mixers of
// AlsaMixer.h. Device numbers are described in AlsaDevices.h; mixer device 0
// is ALSA's "default" control device, 1.. the cards, and a wave device's
// volume is that of its mixer (the card's, or mixer 0 for "default").
// Both lists are made once and kept until RelistDevices or until an open
// fails for another reason than the format (a mixer's failure relists the
// mixers).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/alsa/AlsaDevices.h"
#include "platform/alsa/AlsaMixer.h"
#include "platform/alsa/AlsaPcmNames.h"
#include "platform/alsa/AlsaPlayOut.h"
#include "platform/alsa/AlsaShared.h"
#include "platform/mm/Driver.h"

namespace kolebnik::alsa {

class AlsaDriver final : public mm::Driver {
  public:
    // UI thread, before other threads read the environment (see
    // PulseClientConfig.h).
    AlsaDriver();

    // UI thread, before a device is opened: the device the wave mapper opens,
    // named as ALSA names it (`arecord -D NAME`); empty for "default".
    void SetMapperDevice(std::string name);
    // Any thread: frames lost in capture overruns on every input device
    // opened through this driver.
    std::uint64_t OverrunFrames() const { return overrunFrames_.load(); }
    // Any thread: the peak of the last block captured through this driver,
    // which its mixers' recording meters show.
    CapturePeakValues LastCapturePeak() const { return shared_.peak.Last(); }
    // Any thread: the PCM names ALSA's configuration gives for `direction`.
    PcmNameList PcmNames(snd_pcm_stream_t direction) {
        return alsa::PcmNames(shared_.failures, direction);
    }
    // UI thread: the ALSA name of a wave device of `direction` (-1 the mapper), as
    // `-D NAME` takes it, from the list of the latest count; nullopt past the list.
    std::optional<std::string> PcmName(snd_pcm_stream_t direction, int deviceId) {
        const auto device = devices_.Find(direction, deviceId);
        return device ? std::optional<std::string>(device->pcmName) : std::nullopt;
    }

    // UI thread, all of them; ErrorText on any thread.
    mm::UINT WaveInDeviceCount() override;
    mm::UINT WaveOutDeviceCount() override;
    mm::UINT MixerDeviceCount() override;
    mm::MMRESULT WaveInCaps(int deviceId, mm::WAVEINCAPSA& caps) override;
    mm::MMRESULT WaveOutCaps(int deviceId, mm::WAVEOUTCAPSA& caps) override;
    mm::MMRESULT MixerCaps(mm::UINT mixerId, mm::MIXERCAPSA& caps) override;
    mm::MMRESULT OpenWaveIn(int deviceId, const mm::WAVEFORMATEX& format, mm::WaveInPort& port,
                            std::unique_ptr<mm::WaveInStream>& stream) override;
    mm::MMRESULT OpenWaveOut(int deviceId, const mm::WAVEFORMATEX& format, mm::WaveOutPort& port,
                             std::unique_ptr<mm::WaveOutStream>& stream) override;
    mm::MMRESULT OpenMixer(mm::UINT mixerId, mm::MixerPort& port,
                           std::unique_ptr<mm::MixerDevice>& mixer) override;
    mm::MMRESULT GetOutVolume(int deviceId, mm::DWORD& volume) override;
    mm::MMRESULT SetOutVolume(int deviceId, mm::DWORD volume) override;
    std::string ErrorText(mm::MMRESULT code) override;
    void RelistDevices() override;

  private:
    template <typename Caps>
    mm::MMRESULT FillCaps(snd_pcm_stream_t direction, int deviceId, Caps& caps);
    // The mixer whose playback volume is the output device's volume.
    std::optional<mm::UINT> MixerOfWaveOut(int deviceId);
    // A device that does not open may have gone, and one that was missing may
    // be back; a format the device refuses says nothing about the lists.
    mm::MMRESULT RelistAfterFailure(mm::MMRESULT result);

    // First, so that it outlives the parts that note into it.
    AlsaShared shared_;
    // Before the wave devices, which ask it whether "default" answers.
    AlsaMixers mixers_{shared_};
    AlsaDevices devices_{shared_, [this] { return mixers_.DefaultOpens(); }};
    std::atomic<std::uint64_t> overrunFrames_{0};
    // Output devices whose stream closed while they still played.
    AlsaPlayOut playOut_;
};

}  // namespace kolebnik::alsa
