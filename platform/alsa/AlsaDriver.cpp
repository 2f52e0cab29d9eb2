#include "platform/alsa/AlsaDriver.h"

#include <algorithm>

#include "platform/alsa/AlsaWaveIn.h"
#include "platform/alsa/AlsaWaveOut.h"
#include "platform/alsa/PulseClientConfig.h"

namespace kolebnik::alsa {
namespace {

// Capture wakes its thread once a block of the audio component (10000 frames
// in every format, 208 ms at 48 kHz), not at every period. The periods stay
// at half a block (about 100 ms): a sound server sends recorded sound in
// pieces of a period and PipeWire runs its graph in steps of one, so longer
// periods would make the first block, and with it the first reading, come
// later. Six periods hold a late reader's blocks.
constexpr snd_pcm_uframes_t kCapturePeriodFrames = 5000;
constexpr AlsaPcm::Timing kCaptureTiming{kCapturePeriodFrames, 6 * kCapturePeriodFrames,
                                         2 * kCapturePeriodFrames};

// Playback: 20 ms periods, so that the device takes each block, and asks for
// more, without delay. A second holds the start margin, the block that plays
// and the next one, early by up to a capture period, and a whole block of the
// audio component (at most 65535 bytes, 341 ms at 48 kHz stereo) with room: a
// block is then in the device at once and comes back while the one before
// plays.
AlsaPcm::Timing PlaybackTiming(const mm::WAVEFORMATEX& format) {
    const snd_pcm_uframes_t rate = format.nSamplesPerSec;
    return {std::max<snd_pcm_uframes_t>(rate / 50, 1), std::max<snd_pcm_uframes_t>(rate, 1)};
}

// A sound server fills a gap in a stream with zero bytes, which in unsigned
// 8-bit samples are the most negative value: a click at full scale wherever
// the server ran short (PipeWire's pulse server does so at the start of a
// play on a loaded machine). 8-bit sound goes to the device as 16-bit, whose
// silence is zero.
mm::WAVEFORMATEX PlaybackFormat(const mm::WAVEFORMATEX& format) {
    mm::WAVEFORMATEX played = format;
    if (format.wBitsPerSample == 8) {
        played.wBitsPerSample = 16;
        played.nBlockAlign = static_cast<mm::WORD>(format.nChannels * 2);
        played.nAvgBytesPerSec = format.nSamplesPerSec * played.nBlockAlign;
    }
    return played;
}

constexpr mm::UINT kDriverVersion = (SND_LIB_MAJOR << 8) | SND_LIB_MINOR;

}  // namespace

AlsaDriver::AlsaDriver() {
    TurnOffPulseMemfd();
}

void AlsaDriver::SetMapperDevice(std::string name) {
    devices_.SetMapper(std::move(name));
}

mm::UINT AlsaDriver::WaveInDeviceCount() {
    return devices_.Count(SND_PCM_STREAM_CAPTURE);
}

mm::UINT AlsaDriver::WaveOutDeviceCount() {
    return devices_.Count(SND_PCM_STREAM_PLAYBACK);
}

mm::UINT AlsaDriver::MixerDeviceCount() {
    return mixers_.Count();
}

mm::MMRESULT AlsaDriver::WaveInCaps(int deviceId, mm::WAVEINCAPSA& caps) {
    return FillCaps(SND_PCM_STREAM_CAPTURE, deviceId, caps);
}

mm::MMRESULT AlsaDriver::WaveOutCaps(int deviceId, mm::WAVEOUTCAPSA& caps) {
    if (const auto result = FillCaps(SND_PCM_STREAM_PLAYBACK, deviceId, caps)) {
        return result;
    }
    mm::DWORD volume = 0;
    if (GetOutVolume(deviceId, volume) == mm::MMSYSERR_NOERROR) {
        caps.dwSupport |= mm::WAVECAPS_VOLUME | mm::WAVECAPS_LRVOLUME;
    }
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaDriver::MixerCaps(mm::UINT mixerId, mm::MIXERCAPSA& caps) {
    return mixers_.Caps(mixerId, caps);
}

mm::MMRESULT AlsaDriver::OpenWaveIn(int deviceId, const mm::WAVEFORMATEX& format,
                                    mm::WaveInPort& port,
                                    std::unique_ptr<mm::WaveInStream>& stream) {
    const auto device = devices_.Find(SND_PCM_STREAM_CAPTURE, deviceId);
    if (!device) {
        return mm::MMSYSERR_BADDEVICEID;
    }
    std::unique_ptr<AlsaPcm> pcm;
    if (const auto result = AlsaPcm::Open(shared_, device->pcmName, SND_PCM_STREAM_CAPTURE, format,
                                          kCaptureTiming, pcm)) {
        return RelistAfterFailure(result);
    }
    stream = std::make_unique<AlsaWaveIn>(std::move(pcm), port, overrunFrames_, shared_.peak);
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaDriver::OpenWaveOut(int deviceId, const mm::WAVEFORMATEX& format,
                                     mm::WaveOutPort& port,
                                     std::unique_ptr<mm::WaveOutStream>& stream) {
    const auto device = devices_.Find(SND_PCM_STREAM_PLAYBACK, deviceId);
    if (!device) {
        return mm::MMSYSERR_BADDEVICEID;
    }
    const mm::WAVEFORMATEX played = PlaybackFormat(format);
    std::unique_ptr<AlsaPcm> pcm = playOut_.TakeOver(device->pcmName, played);
    if (!pcm) {
        if (const auto result = AlsaPcm::Open(shared_, device->pcmName, SND_PCM_STREAM_PLAYBACK,
                                              played, PlaybackTiming(played), pcm)) {
            return RelistAfterFailure(result);
        }
    }
    stream = std::make_unique<AlsaWaveOut>(std::move(pcm), format, port, playOut_);
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT AlsaDriver::OpenMixer(mm::UINT mixerId, mm::MixerPort& port,
                                   std::unique_ptr<mm::MixerDevice>& mixer) {
    return mixers_.Open(mixerId, port, mixer);
}

mm::MMRESULT AlsaDriver::GetOutVolume(int deviceId, mm::DWORD& volume) {
    const auto mixer = MixerOfWaveOut(deviceId);
    return mixer ? mixers_.GetPlaybackVolume(*mixer, volume) : mm::MMSYSERR_NOTSUPPORTED;
}

mm::MMRESULT AlsaDriver::SetOutVolume(int deviceId, mm::DWORD volume) {
    const auto mixer = MixerOfWaveOut(deviceId);
    return mixer ? mixers_.SetPlaybackVolume(*mixer, volume) : mm::MMSYSERR_NOTSUPPORTED;
}

template <typename Caps>
mm::MMRESULT AlsaDriver::FillCaps(snd_pcm_stream_t direction, int deviceId, Caps& caps) {
    const auto device = devices_.Find(direction, deviceId);
    if (!device) {
        return mm::MMSYSERR_BADDEVICEID;
    }
    caps.vDriverVersion = kDriverVersion;
    devices_.ProbeCapabilities(*device, direction, caps.dwFormats, caps.wChannels, caps.szPname);
    return mm::MMSYSERR_NOERROR;
}

std::string AlsaDriver::ErrorText(mm::MMRESULT code) {
    return shared_.failures.Text(code);
}

// "default" and other names without a card use mixer 0; a card's device the
// card's mixer, and none when that does not open.
std::optional<mm::UINT> AlsaDriver::MixerOfWaveOut(int deviceId) {
    const auto device = devices_.Find(SND_PCM_STREAM_PLAYBACK, deviceId);
    if (!device) {
        return std::nullopt;
    }
    const auto card = devices_.CardOf(device->pcmName);
    return card ? mixers_.IdOfCard(*card) : std::optional<mm::UINT>(0);
}

void AlsaDriver::RelistDevices() {
    devices_.Forget();
    mixers_.Forget();
}

mm::MMRESULT AlsaDriver::RelistAfterFailure(mm::MMRESULT result) {
    if (result != mm::MMSYSERR_NOERROR && result != mm::WAVERR_BADFORMAT) {
        RelistDevices();
    }
    return result;
}

}  // namespace kolebnik::alsa
