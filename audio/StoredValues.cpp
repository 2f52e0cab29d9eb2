#include "audio/TAudio.h"

namespace kolebnik::audio {

// The order is the layout's: the player's format first, so that the coupled
// setters find the recorder already on it; NoSamples then re-allocates both
// rings once more at their final size.
void ApplyMainWindowStoredValues(TAudio& audio) {
    audio.Player().SetBitsPerSample(TBPS::_16);
    audio.Player().SetChannels(TChannels::Stereo);
    audio.Player().SetSampleRate(StoredSampleRate);
    audio.Recorder().SetBitsPerSample(TBPS::_16);
    audio.Recorder().SetChannels(TChannels::Stereo);
    audio.Recorder().SetSampleRate(StoredSampleRate);
    audio.Recorder().SetNoSamples(10000);
    audio.Recorder().SetSplitChannels(true);
    audio.Recorder().SetTrigLevel(200);
    audio.Recorder().SetTriggered(false);
}

}  // namespace kolebnik::audio
