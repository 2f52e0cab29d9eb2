// The mixer part of the front: checks the structures a call passes, then lets
// the open device answer. Control changes the driver reports become
// MM_MIXM_CONTROL_CHANGE posts to the window named at open.

#include "platform/mm/FrontCommon.h"
#include "platform/mm/Registry.h"

namespace kolebnik::mm {

struct MixerHandle final : MixerPort {
    MixerHandle(std::shared_ptr<Driver> d, DWORD flags, DWORD_PTR callback)
        : driver(std::move(d)),
          window((flags & CALLBACK_TYPEMASK) == CALLBACK_WINDOW
                     ? static_cast<platform::HWND>(callback)
                     : 0) {}

    void ControlChanged(DWORD controlId) override {
        if (window != 0) {
            platform::PostMessageA(window, MM_MIXM_CONTROL_CHANGE,
                                   reinterpret_cast<platform::WPARAM>(this),
                                   static_cast<platform::LPARAM>(controlId));
        }
    }

    std::shared_ptr<Driver> driver;
    platform::HWND window;
    std::unique_ptr<MixerDevice> device;
};

namespace {

HandleRegistry<MixerHandle>& Handles() {
    static HandleRegistry<MixerHandle> registry;
    return registry;
}

MMRESULT CheckMixerId(const std::shared_ptr<Driver>& driver, UINT_PTR mixerId) {
    if (!driver) {
        return MMSYSERR_NODRIVER;
    }
    return mixerId < driver->MixerDeviceCount() ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

bool IsDetailsArg(const MIXERCONTROLDETAILS* details) {
    return details != nullptr && details->cbStruct == sizeof(MIXERCONTROLDETAILS) &&
           details->cbDetails == sizeof(DWORD) && details->paDetails != nullptr &&
           details->cChannels >= 1;
}

}  // namespace

MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) {
    if (pmxcaps == nullptr || cbmxcaps != sizeof(MIXERCAPSA)) {
        return MMSYSERR_INVALPARAM;
    }
    auto driver = InstalledDriver();
    if (const MMRESULT check = CheckMixerId(driver, uMxId); check != MMSYSERR_NOERROR) {
        return check;
    }
    *pmxcaps = {};
    return driver->MixerCaps(static_cast<UINT>(uMxId), *pmxcaps);
}

MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR /*dwInstance*/,
                   DWORD fdwOpen) {
    if (phmx == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    const DWORD type = fdwOpen & CALLBACK_TYPEMASK;
    if (type != CALLBACK_NULL && type != CALLBACK_WINDOW) {
        return MMSYSERR_INVALFLAG;
    }
    auto driver = InstalledDriver();
    if (const MMRESULT check = CheckMixerId(driver, uMxId); check != MMSYSERR_NOERROR) {
        return check;
    }
    auto handle = std::make_unique<MixerHandle>(driver, fdwOpen, dwCallback);
    const MMRESULT result = driver->OpenMixer(uMxId, *handle, handle->device);
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    *phmx = Handles().Add(std::move(handle));
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) {
    MixerHandle* h = Handles().Find(hmx);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    h->device->Close();
    Handles().Remove(h);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) {
    MixerHandle* h = Handles().Find(hmxobj);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (pmxl == nullptr || pmxl->cbStruct != sizeof(MIXERLINEA)) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwInfo != MIXER_GETLINEINFOF_DESTINATION && fdwInfo != MIXER_GETLINEINFOF_SOURCE) {
        return MMSYSERR_INVALFLAG;
    }
    return h->device->GetLineInfo(*pmxl, fdwInfo);
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
    MixerHandle* h = Handles().Find(hmxobj);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (pmxlc == nullptr || pmxlc->cbStruct != sizeof(MIXERLINECONTROLSA) ||
        pmxlc->cbmxctrl != sizeof(MIXERCONTROLA) ||
        (pmxlc->cControls > 0 && pmxlc->pamxctrl == nullptr)) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwControls != MIXER_GETLINECONTROLSF_ALL) {
        return MMSYSERR_INVALFLAG;
    }
    return h->device->GetLineControls(*pmxlc, fdwControls);
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    MixerHandle* h = Handles().Find(hmxobj);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!IsDetailsArg(pmxcd)) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwDetails != MIXER_GETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    return h->device->GetControlDetails(*pmxcd, fdwDetails);
}

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    MixerHandle* h = Handles().Find(hmxobj);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!IsDetailsArg(pmxcd)) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwDetails != MIXER_SETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    return h->device->SetControlDetails(*pmxcd, fdwDetails);
}

}  // namespace kolebnik::mm
