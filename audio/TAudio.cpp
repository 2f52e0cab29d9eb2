#include "audio/TAudio.h"

namespace kolebnik::audio {
namespace {

constexpr const char* VersionText = "4.1 (32bit)";
constexpr std::int32_t HighestDeviceID = 9;

// Binds a hidden window to one procedure of one object.
template <typename T>
platform::HWND allocateWindow(T* object, void (T::*procedure)(platform::TMessage&)) {
    return platform::AllocateHWnd(
        [object, procedure](platform::TMessage& message) { (object->*procedure)(message); });
}

void releaseWindow(platform::HWND& window) {
    if (window != 0) {
        platform::DeallocateHWnd(window);
        window = 0;
    }
}

}  // namespace

// The order of the steps matters: the halves and their windows exist before
// the mixer is opened with its window, and ErrorMsg is cleared only before the
// rings are allocated, so that an allocation failure stays readable.
TAudio::TAudio(TReleaseByOwner releaseByOwner) : FReleaseByOwner(std::move(releaseByOwner)) {
    FAudioDeviceID = -1;
    FSeparateCtrls = false;
    FVersion = VersionText;

    FRecorder = std::make_unique<TRecorder>(this);
    FRecorder->FWindow = allocateWindow(FRecorder.get(), &TRecorder::RecorderWndProc);

    FPlayer = std::make_unique<TPlayer>(this);
    FPlayer->FFeedWindow = allocateWindow(FPlayer.get(), &TPlayer::PlayerWndProc);
    FPlayer->FCloseWindow = allocateWindow(FPlayer.get(), &TPlayer::PlayerCloseWndProc);

    FWindow = allocateWindow(this, &TAudio::AudioWndProc);
    FWaveFormatSize = 18;

    // The mixer creates its window and loads device FMixerDeviceID itself.
    FMixerDeviceID = 0;
    Mixer = std::make_unique<TMixerSettings>(this);

    FRecorder->FToFile = false;
    ErrorMsg.clear();
    if (mm::waveInGetNumDevs() >= 1 && FRecorder->AllocBuffers() && mm::waveOutGetNumDevs() >= 1) {
        FPlayer->AllocBuffers();
    }
}

// Both devices are stopped (which finishes a live file) before anything
// they use is released: no callback can reach a ring, a window or the mixer's
// list afterwards.
TAudio::~TAudio() {
    // A device that failed to close may still hold its ring: one more
    // attempt, then it is let go, so that no driver touches a freed ring and
    // no device stays open.
    FPlayer->Stop();
    if (FPlayer->DeviceOpen()) {
        FPlayer->Stop();
        FPlayer->Abandon();
    }
    if (!FRecorder->Stop() && FRecorder->DeviceOpen()) {
        FRecorder->Close();
        FRecorder->Abandon();
    }

    Mixer.reset();

    FRecorder->FreeBuffers();
    releaseWindow(FRecorder->FWindow);
    FRecorder.reset();

    FPlayer->FreeBuffers();
    releaseWindow(FPlayer->FFeedWindow);
    releaseWindow(FPlayer->FCloseWindow);
    FPlayer.reset();

    releaseWindow(FWindow);
}

void TAudio::SetAudioDeviceID(std::int32_t value) {
    if (value == FAudioDeviceID) {
        return;
    }
    FAudioDeviceID = value <= HighestDeviceID ? value : -1;
    FRecorder->ReallocateUnlessOpen();
    FPlayer->ReallocateUnlessOpen();
}

// The recorder's callback reads the mixer's line list (the peak meter), so
// the list is rebuilt only while the recorder's device is closed.
void TAudio::SetMixerDeviceID(std::int32_t value) {
    if (value == FMixerDeviceID || FRecorder->DeviceOpen()) {
        return;
    }
    FMixerDeviceID = value;
    Mixer->ChangeDevice(value);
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
    FPlayer->Stop();
    FRecorder->Stop();
}

}  // namespace kolebnik::audio
