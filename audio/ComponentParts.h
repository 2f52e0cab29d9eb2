#pragma once
// What the halves of the component reach of it. Each half gets the views it needs instead of
// the whole component: the events it raises, the settings both halves share with the error
// text, and the pair of halves whose formats move together.

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"

namespace kolebnik::audio {

class TAudioSettings;
class TPlayer;
class TRecorder;

// The component's events, assigned by its owner and raised by the halves.
struct TAudioEvents {
    TNotifyAudioRecordEvent OnRecord;
    // Between two OnRecord calls; the counter's period and whatever spans
    // blocks are to start anew.
    TNotifySoundLostEvent OnSoundLost;
    TNotifyBufferPlayedEvent OnBufferPlayed;
    TNotifyPlayedEvent OnPlayed;
    TNotifyMixerChange OnMixerChange;
    TNotifyMixerLost OnMixerLost;
    TNotifyFileErrorEvent OnLiveFileError;
    TNotifyFileGapEvent OnLiveFileGap;
    // Raised by the recorder once it has stopped itself. A live file stays
    // open: the next start appends to it, and OnLiveFileGap tells what is
    // missing.
    TNotifyRecordStoppedEvent OnRecordStopped;
    // Raised by the player when it let go of a device that did not answer.
    TNotifyPlayStoppedEvent OnPlayStopped;
};

// The device numbers and the coupling switch the component keeps for both halves, the one
// error text in which every half leaves the reason of its last failure, and the count of the
// rings they allocated. UI thread.
class TSharedSettings {
  public:
    virtual std::int32_t AudioDeviceID() const = 0;
    virtual std::int32_t MixerDeviceID() const = 0;
    virtual bool SeparateCtrls() const = 0;
    virtual const std::string& ErrorMsg() const = 0;
    virtual void SetErrorMsg(std::string Message) = 0;
    // The serial of a ring either half allocates now: the serials rise in the order of the
    // allocations.
    virtual std::uint64_t NextRingSerial() = 0;

  protected:
    ~TSharedSettings() = default;
};

// The halves' rings, whose formats move together: a format set on either reaches both, the
// player first, unless SeparateCtrls. The ring base reaches the other half through these
// alone.
struct TRings {
    TAudioSettings* Player = nullptr;
    TAudioSettings* Recorder = nullptr;
};

// The two halves and their rings, set by the component as it makes the halves. The driver's
// callbacks get the address of a field here, which is empty once its half is gone.
struct THalves {
    std::unique_ptr<TRecorder> Recorder;
    std::unique_ptr<TPlayer> Player;
    TRings Rings;
};

}  // namespace kolebnik::audio
