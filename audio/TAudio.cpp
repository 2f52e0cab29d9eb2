#include "audio/TAudio.h"

namespace kolebnik::audio {
namespace {

constexpr const char* VersionText = "4.1 (32bit)";
constexpr std::int32_t HighestDeviceID = 9;

}  // namespace

// The order of the steps matters: the halves and their windows exist before
// the mixer is opened with its window, and the error text is cleared only
// before the rings are allocated, so that an allocation failure stays readable.
TAudio::TAudio(TReleaseByOwner releaseByOwner) : FReleaseByOwner(std::move(releaseByOwner)) {
    FVersion = VersionText;
    FHalves.Recorder = std::make_unique<TRecorder>(*this, FHalves, *this);
    FHalves.Player = std::make_unique<TPlayer>(*this, FHalves, *this);
    FHalves.Rings = {FHalves.Player.get(), FHalves.Recorder.get()};
    FWindow =
        platform::AllocateHWnd([this](platform::TMessage& message) { AudioWndProc(message); });
    // The mixer creates its window and loads device FMixerDeviceID itself.
    FMixer = std::make_unique<TMixerSettings>(*this, *this);

    FErrorMsg.clear();
    if (mm::waveInGetNumDevs() >= 1 && Recorder().AllocBuffers() && mm::waveOutGetNumDevs() >= 1) {
        Player().AllocBuffers();
    }
}

// Both devices are stopped (which finishes a live file) before anything
// they use is released: no callback can reach a ring, a window or the mixer's
// list afterwards. Each half releases its ring and its windows as it goes.
TAudio::~TAudio() {
    // A device that failed to close may still hold its ring: one more
    // attempt, then it is let go, so that no driver touches a freed ring and
    // no device stays open. The recorder goes first: its stop finishes a live
    // file before any device is waited for, and a frozen sound server makes
    // each wait last up to a second.
    TPlayer& player = Player();
    TRecorder& recorder = Recorder();
    if (!recorder.Stop() && recorder.DeviceOpen()) {
        recorder.Close();
        recorder.Abandon();
    }
    player.Stop();
    if (player.DeviceOpen()) {
        player.Stop();
        player.Abandon();
    }

    FMixer.reset();
    FHalves.Rings = {};
    FHalves.Recorder.reset();
    FHalves.Player.reset();
    platform::DeallocateHWnd(FWindow);
}

void TAudio::SetAudioDeviceID(std::int32_t value) {
    if (value == FAudioDeviceID) {
        return;
    }
    FAudioDeviceID = value <= HighestDeviceID ? value : -1;
    Recorder().ReallocateUnlessOpen();
    Player().ReallocateUnlessOpen();
}

// The mixer's line list is rebuilt only while the recorder's device is
// closed, so that a recording's peak comes from one mixer from start to end.
void TAudio::SetMixerDeviceID(std::int32_t value) {
    if (value == FMixerDeviceID || Recorder().DeviceOpen()) {
        return;
    }
    FMixerDeviceID = value;
    FMixer->ChangeDevice(value);
}

void TAudio::SetVersion(const std::string&) {
    FVersion = VersionText;
}

// With an owner to tell, the component is destroyed: the owner drops its
// reference, which runs the destructor right here, inside this window's own
// procedure (releasing the window from within is allowed). Nothing of this
// object may be touched afterwards. Without one, nobody could release the
// component, so it only stops both devices, which finishes a live file.
void TAudio::AudioWndProc(platform::TMessage& message) {
    if (message.Msg != mm::WM_QUERYENDSESSION) {
        return;
    }
    if (FReleaseByOwner) {
        const TReleaseByOwner release = FReleaseByOwner;
        release(this);
        return;
    }
    Player().Stop();
    Recorder().Stop();
}

}  // namespace kolebnik::audio
