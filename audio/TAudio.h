#pragma once
// The audio component: recorder, player and mixer halves, the shared device
// numbers, events and the last error text. UI thread, never from a driver
// callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"
#include "audio/TMixerSettings.h"
#include "audio/TPlayer.h"
#include "audio/TRecorder.h"
#include "platform/messages.h"

namespace kolebnik::audio {

class TAudio {
public:
    // The owner holds the component; on the shutdown query the component
    // destroys itself through releaseByOwner, which must drop the owner's
    // reference (and so run the destructor) before it returns.
    using TReleaseByOwner = std::function<void(TAudio*)>;

    explicit TAudio(TReleaseByOwner releaseByOwner = {});
    ~TAudio();
    TAudio(const TAudio&) = delete;
    TAudio& operator=(const TAudio&) = delete;

    std::int32_t AudioDeviceID() const { return FAudioDeviceID; }
    void SetAudioDeviceID(std::int32_t value);
    std::int32_t MixerDeviceID() const { return FMixerDeviceID; }
    void SetMixerDeviceID(std::int32_t value);
    bool SeparateCtrls() const { return FSeparateCtrls; }
    void SetSeparateCtrls(bool value) { FSeparateCtrls = value; }
    const std::string& Version() const { return FVersion; }
    void SetVersion(const std::string& ignored);
    TRecorder& Recorder() { return *FRecorder; }
    TPlayer& Player() { return *FPlayer; }

    bool Query(std::string& DeviceName, std::string& Caps);
    void AudioWndProc(platform::TMessage& message);

    TNotifyAudioRecordEvent OnRecord;
    TNotifyBufferPlayedEvent OnBufferPlayed;
    TNotifyPlayedEvent OnPlayed;
    TNotifyMixerChange OnMixerChange;

    std::string FVersion;
    std::int32_t FAudioDeviceID = -1;
    bool FSeparateCtrls = false;
    std::unique_ptr<TRecorder> FRecorder;
    std::unique_ptr<TPlayer> FPlayer;
    platform::HWND FWindow = 0;
    std::int32_t FWaveFormatSize = 18;
    std::int32_t FMixerDeviceID = 0;
    std::unique_ptr<TMixerSettings> Mixer;
    std::string ErrorMsg;

private:
    TReleaseByOwner FReleaseByOwner;
};

// The values the main window's layout stores for its component, applied in
// their stored order through the setters.
void ApplyMainWindowStoredValues(TAudio& audio);

}  // namespace kolebnik::audio
