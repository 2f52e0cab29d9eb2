#pragma once
// The audio component: recorder, player and mixer halves, the shared device
// numbers, events and the last error text. UI thread, never from a driver
// callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"
#include "audio/ComponentParts.h"
#include "audio/TMixerSettings.h"
#include "audio/TPlayer.h"
#include "audio/TRecorder.h"
#include "platform/messages.h"

namespace kolebnik::audio {

// The owner listens by assigning the events it inherits (OnRecord, OnPlayed, ...).
class TAudio : public TAudioEvents, public TSharedSettings {
  public:
    // The owner holds the component. On the shutdown query the component
    // destroys itself through releaseByOwner, which must drop the owner's
    // reference (and so run the destructor) before it returns; the owner then
    // uses it no more. Without releaseByOwner the query only stops both
    // devices, which finishes a live file, and the component stays usable.
    using TReleaseByOwner = std::function<void(TAudio*)>;

    // UI thread, never from a driver callback, like every operation below.
    explicit TAudio(TReleaseByOwner releaseByOwner = {});
    // Stops the player and the recorder (finishing a live file), then
    // releases the mixer, the rings and the windows.
    ~TAudio();
    TAudio(const TAudio&) = delete;
    TAudio& operator=(const TAudio&) = delete;

    std::int32_t AudioDeviceID() const override { return FAudioDeviceID; }
    // Above 9 stores -1 (the wave mapper); re-allocates the rings of the
    // devices that are closed, the recorder's first.
    void SetAudioDeviceID(std::int32_t value);
    std::int32_t MixerDeviceID() const override { return FMixerDeviceID; }
    // Loads another mixer device; refused (the value stays) while the
    // recorder's device is open: a recording keeps the mixer it started with,
    // whose recording line's peak the window shows beside its blocks.
    void SetMixerDeviceID(std::int32_t value);
    bool SeparateCtrls() const override { return FSeparateCtrls; }
    void SetSeparateCtrls(bool value) { FSeparateCtrls = value; }
    const std::string& Version() const { return FVersion; }
    // Ignores its argument: the version is fixed.
    void SetVersion(const std::string& ignored);
    TRecorder& Recorder() { return *FHalves.Recorder; }
    TPlayer& Player() { return *FHalves.Player; }
    TMixerSettings& Mixer() { return *FMixer; }
    // The reason of the last failure of any half; some calls clear it.
    const std::string& ErrorMsg() const override { return FErrorMsg; }
    void SetErrorMsg(std::string Message) override { FErrorMsg = std::move(Message); }
    std::uint64_t NextRingSerial() override { return ++FLastRingSerial; }
    // The component's hidden window, to which the system's end-of-session query is posted.
    platform::HWND Window() const { return FWindow; }

    bool Query(std::string& DeviceName, std::string& Caps);

  private:
    // The component's hidden window: acts on WM_QUERYENDSESSION only.
    void AudioWndProc(platform::TMessage& message);

    std::string FVersion;
    std::int32_t FAudioDeviceID = -1;
    bool FSeparateCtrls = false;
    std::string FErrorMsg;
    std::uint64_t FLastRingSerial = 0;
    THalves FHalves;
    platform::HWND FWindow = 0;
    std::int32_t FMixerDeviceID = 0;
    std::unique_ptr<TMixerSettings> FMixer;
    TReleaseByOwner FReleaseByOwner;
};

// UI thread: the values the main window's layout stores for its component,
// applied in their stored order through the setters.
void ApplyMainWindowStoredValues(TAudio& audio);

// The sample rate those stored values give both halves.
inline constexpr std::int32_t StoredSampleRate = 48000;

}  // namespace kolebnik::audio
