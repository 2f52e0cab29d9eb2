#pragma once
// ALSA errors travel through the sound front as driver codes, so that the
// error-text functions give ALSA's own words for them.

#include <alsa/asoundlib.h>

#include <string>

#include "platform/mm/mm.h"

namespace kolebnik::alsa {

// err is ALSA's negative error number.
inline mm::MMRESULT FromAlsa(int err) {
    return mm::MMSYSERR_DRIVERBASE + static_cast<mm::MMRESULT>(err < 0 ? -err : err);
}

inline bool IsAlsaCode(mm::MMRESULT code) {
    return code > mm::MMSYSERR_DRIVERBASE;
}

inline std::string AlsaErrorText(mm::MMRESULT code) {
    if (!IsAlsaCode(code)) {
        return {};
    }
    return snd_strerror(-static_cast<int>(code - mm::MMSYSERR_DRIVERBASE));
}

}  // namespace kolebnik::alsa
