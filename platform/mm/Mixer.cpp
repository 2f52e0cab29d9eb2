// The mixer part of the front: checks the structures a call passes, then lets
// the open device answer. Control changes the driver reports become
// MM_MIXM_CONTROL_CHANGE posts to the window named at open.
//
// Every call that may wait for the device runs within the bound
// (WithinBound.h) and on what it owns: the device is shared with calls that
// were given up, and a handle whose open or close was given up waits for it
// on a thread of its own, since the driver calls back into it until then.

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/mm/FrontCommon.h"
#include "platform/mm/FrontState.h"
#include "platform/mm/Registry.h"
#include "platform/mm/WithinBound.h"

namespace kolebnik::mm {

struct MixerHandle final : MixerPort {
    MixerHandle(std::shared_ptr<Driver> d, DWORD flags, DWORD_PTR callback)
        : driver(std::move(d)),
          window((flags & CALLBACK_TYPEMASK) == CALLBACK_WINDOW
                     ? static_cast<platform::HWND>(callback)
                     : 0) {}

    void ControlChanged(DWORD controlId) override {
        if (window != 0 && windows && !closed) {
            windows->Post(window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<platform::WPARAM>(this),
                          static_cast<platform::LPARAM>(controlId));
        }
    }

    void DeviceLost() override {
        if (window != 0 && windows) {
            windows->Post(window, MM_MIXM_LINE_CHANGE, reinterpret_cast<platform::WPARAM>(this),
                          static_cast<platform::LPARAM>(MIXER_LINEID_DEVICE_LOST));
        }
    }

    std::shared_ptr<Driver> driver;
    platform::HWND window;
    // The window's sound context, the one the mixer was opened in.
    std::shared_ptr<platform::TMessageRegistry> windows = front::CurrentWindows();
    std::shared_ptr<MixerDevice> device;
    // The client has closed the handle; a device whose close was given up
    // may still report changes, which nobody is to hear of.
    std::atomic<bool> closed{false};
};

namespace {

HandleRegistry<MixerHandle>* Handles() {
    front::FrontState* state = front::CurrentFront();
    return state == nullptr ? nullptr : &state->Mixers();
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

// An open device as a call that may outlive its handle holds it: the device,
// which may call its driver as it goes, goes first.
struct HeldDevice {
    explicit HeldDevice(const MixerHandle& handle) : driver(handle.driver), device(handle.device) {}

    std::shared_ptr<Driver> driver;
    std::shared_ptr<MixerDevice> device;
};

// A request and its values, owned by the call that carries them to the device.
struct DetailsCopy {
    explicit DetailsCopy(const MIXERCONTROLDETAILS& from)
        : details(from),
          values(static_cast<const DWORD*>(from.paDetails),
                 static_cast<const DWORD*>(from.paDetails) +
                     from.cChannels * std::max<DWORD>(from.cMultipleItems, 1)) {
        details.paDetails = values.data();
    }

    MIXERCONTROLDETAILS details;
    std::vector<DWORD> values;
};

// Runs ask(device, details) on a copy of the request within the bound; the
// values the device gave come back into the caller's request.
template <typename Ask>
MMRESULT AskDetails(MixerHandle& handle, MIXERCONTROLDETAILS& request, Ask ask) {
    auto copy = std::make_shared<DetailsCopy>(request);
    const MMRESULT result =
        front::CallWithinBound([driver = handle.driver, device = handle.device, copy, ask] {
            return ask(*device, copy->details);
        });
    if (result != MMSYSERR_NOTRESPONDING) {
        std::copy(copy->values.begin(), copy->values.end(), static_cast<DWORD*>(request.paDetails));
    }
    return result;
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
    return front::CallOnCopy(*pmxcaps, [driver, id = static_cast<UINT>(uMxId)](MIXERCAPSA& caps) {
        return driver->MixerCaps(id, caps);
    });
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
    HandleRegistry<MixerHandle>* handles = Handles();
    auto driver = InstalledDriver();
    if (const MMRESULT check = CheckMixerId(driver, uMxId); check != MMSYSERR_NOERROR) {
        return check;
    }
    auto handle = std::make_unique<MixerHandle>(driver, fdwOpen, dwCallback);
    const MMRESULT result = front::OpenWithinBound(handle, [driver, uMxId](MixerHandle& opening) {
        std::unique_ptr<MixerDevice> device;
        const MMRESULT opened = driver->OpenMixer(uMxId, opening, device);
        opening.device = std::move(device);
        return opened;
    });
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    *phmx = handles->Add(std::move(handle));
    return MMSYSERR_NOERROR;
}

// The device's close waits for its watcher, which may be waiting for the
// device. A close that does not return within the bound has closed the
// handle all the same.
MMRESULT mixerClose(HMIXER hmx) {
    HandleRegistry<MixerHandle>* handles = Handles();
    std::unique_ptr<MixerHandle> handle = handles == nullptr ? nullptr : handles->Take(hmx);
    if (!handle) {
        return MMSYSERR_INVALHANDLE;
    }
    handle->closed = true;
    auto call = std::make_shared<front::DriverCall>([held = HeldDevice(*handle)] {
        held.device->Close();
        return MMSYSERR_NOERROR;
    });
    if (front::AwaitWithinBound(call)) {
        return MMSYSERR_NOERROR;
    }
    front::DestroyOnceReturned(call, std::move(handle));
    return MMSYSERR_NOTRESPONDING;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) {
    MixerHandle* h = FindHandle(Handles(), hmxobj);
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
    MixerHandle* h = FindHandle(Handles(), hmxobj);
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
    MixerHandle* h = FindHandle(Handles(), hmxobj);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!IsDetailsArg(pmxcd)) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwDetails != MIXER_GETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    return AskDetails(*h, *pmxcd, [fdwDetails](MixerDevice& device, MIXERCONTROLDETAILS& details) {
        return device.GetControlDetails(details, fdwDetails);
    });
}

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    MixerHandle* h = FindHandle(Handles(), hmxobj);
    if (h == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!IsDetailsArg(pmxcd)) {
        return MMSYSERR_INVALPARAM;
    }
    if (fdwDetails != MIXER_SETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    return AskDetails(*h, *pmxcd, [fdwDetails](MixerDevice& device, MIXERCONTROLDETAILS& details) {
        return device.SetControlDetails(details, fdwDetails);
    });
}

}  // namespace kolebnik::mm
