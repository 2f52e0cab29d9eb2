#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/mm/mm.h"

namespace kolebnik::audio {

enum class TChannels : std::uint8_t { Mono = 0, Stereo = 1 };
enum class TBPS : std::uint8_t { _8 = 0, _16 = 1 };

// One recorded block as OnRecord gets it, valid for the call only. With Right
// set the channels come apart: Left holds the left and Right the right
// channel, Size bytes each; without it Left holds the whole block. Format is
// the device's, which stays as it is while the device is open.
struct TRecordedBlock {
    void* Left = nullptr;
    void* Right = nullptr;
    std::uint16_t Size = 0;
    const mm::WAVEFORMATEX* Format = nullptr;
};

// Events are assigned when non-empty. OnRecord and OnBufferPlayed run on a
// driver thread (OnBufferPlayed also on the UI thread, for a buffer that came
// back before the next one was queued); OnPlayed, OnMixerChange,
// OnRecordStopped and OnPlayStopped on the UI thread.
using TNotifyAudioRecordEvent = std::function<void(const TRecordedBlock& Block)>;
using TNotifyBufferPlayedEvent = std::function<void()>;
using TNotifyPlayedEvent = std::function<void()>;
// UI thread: a live WAV file ended on a failed write; Message names the file
// and the system's reason.
using TNotifyFileErrorEvent = std::function<void(const std::string& Message)>;
// UI thread: sound is missing from a live WAV file that goes on; Line says how
// much, where and why ("Live file: 2.3 s missing at 5.0 s, the input was lost").
using TNotifyFileGapEvent = TNotifyFileErrorEvent;
// Sound that never reached a block: the device overran, or nobody took it in
// time. Told on the driver's thread, in its place among the blocks.
struct TSoundLoss {
    std::uint64_t Frames = 0;
    std::uint32_t SampleRate = 0;
    std::string Reason;  // "the sound device's buffer overran"
};
using TNotifySoundLostEvent = std::function<void(const TSoundLoss& Loss)>;
// "0.8 s of sound lost (the sound device's buffer overran)"
std::string SoundLossText(const TSoundLoss& Loss);
// Seconds to a tenth, with a point whatever the locale.
std::string TenthsOfSeconds(double Seconds);

// Recording ended without being asked (the device went away, a buffer could
// not be handed back); Reason is in the driver's words where it has some.
using TNotifyRecordStoppedEvent = std::function<void(const std::string& Reason)>;
// Playing ended because the output device did not answer and was let go;
// Reason is in the driver's words.
using TNotifyPlayStoppedEvent = TNotifyRecordStoppedEvent;
using TNotifyMixerChange = std::function<void(std::uint16_t Destination, std::uint16_t Source)>;
// UI thread: the opened mixer's device went away and refuses every call; a new
// LoadMixer opens it again once it is back.
using TNotifyMixerLost = std::function<void()>;

}  // namespace kolebnik::audio
