#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "audio/TPersistent.h"

namespace kolebnik::audio {

enum class TChannels : std::uint8_t { Mono = 0, Stereo = 1 };
enum class TBPS : std::uint8_t { _8 = 0, _16 = 1 };

// Events are assigned when non-empty. OnRecord and OnBufferPlayed run on a
// driver thread (OnBufferPlayed also on the UI thread, for a buffer that came
// back before the next one was queued); OnPlayed, OnMixerChange,
// OnRecordStopped and OnPlayStopped on the UI thread.
using TNotifyAudioRecordEvent =
    std::function<void(TPersistent* Sender, void* LP, void* RP, std::uint16_t BufferSize)>;
using TNotifyBufferPlayedEvent = std::function<void(TPersistent* Sender)>;
using TNotifyPlayedEvent = std::function<void(TPersistent* Sender)>;
// UI thread: a live WAV file ended on a failed write; Message names the file
// and the system's reason.
using TNotifyFileErrorEvent = std::function<void(TPersistent* Sender, const std::string& Message)>;
// Recording ended without being asked (the device went away, a buffer could
// not be handed back); Reason is in the driver's words where it has some.
using TNotifyRecordStoppedEvent =
    std::function<void(TPersistent* Sender, const std::string& Reason)>;
// Playing ended because the output device did not answer and was let go;
// Reason is in the driver's words.
using TNotifyPlayStoppedEvent = TNotifyRecordStoppedEvent;
using TNotifyMixerChange =
    std::function<void(TPersistent* Sender, std::uint16_t Destination, std::uint16_t Source)>;
// UI thread: the opened mixer's device went away and refuses every call; a new
// LoadMixer opens it again once it is back.
using TNotifyMixerLost = std::function<void(TPersistent* Sender)>;

}  // namespace kolebnik::audio
