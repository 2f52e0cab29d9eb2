// One place turns result codes into words.
#include <cstring>
#include <string>

#include "platform/mm/Driver.h"
#include "platform/mm/mm.h"

namespace kolebnik::mm {
namespace {

// Gives a string literal, which needs no owner, or nullptr for a code without a case here; TextOf
// turns that into an empty string.
const char* StandardText(MMRESULT code) {
    switch (code) {
        case MMSYSERR_NOERROR:
            return "The operation completed successfully";
        case MMSYSERR_ERROR:
            return "Unspecified sound device error";
        case MMSYSERR_BADDEVICEID:
            return "No such sound device: the device number is out of range";
        case MMSYSERR_NOTENABLED:
            return "The sound driver is not enabled";
        case MMSYSERR_ALLOCATED:
            return "Device or resource busy";
        case MMSYSERR_INVALHANDLE:
            return "Invalid sound device handle";
        case MMSYSERR_NODRIVER:
            return "No sound driver is installed";
        case MMSYSERR_NOMEM:
            return "Not enough memory for the sound device";
        case MMSYSERR_NOTSUPPORTED:
            return "The sound device does not support this operation";
        case MMSYSERR_BADERRNUM:
            return "Unknown sound error code";
        case MMSYSERR_INVALFLAG:
            return "Invalid flag passed to the sound device";
        case MMSYSERR_INVALPARAM:
            return "Invalid parameter passed to the sound device";
        case MMSYSERR_HANDLEBUSY:
            return "The sound device cannot be reset or closed from its own callback";
        case MMSYSERR_NODRIVERCB:
            return "The sound driver did not call back";
        case WAVERR_BADFORMAT:
            return "The sound device does not support this wave format";
        case WAVERR_STILLPLAYING:
            return "Buffers are still queued on the sound device";
        case WAVERR_UNPREPARED:
            return "The wave header is not prepared";
        case WAVERR_SYNC:
            return "The sound device is synchronous";
        // The words "within a second" here and for MMSYSERR_NOTRESPONDING repeat kDriverCallBound
        // (1000 ms), so a changed bound needs new wording in both. This code means the wave device
        // was given up and its queued headers returned.
        case WAVERR_ABANDONED:
            return "The sound device did not respond within a second and was let go";
        case MMSYSERR_NOTRESPONDING:
            return "The sound device did not respond within a second";
        case MIXERR_INVALLINE:
            return "No such mixer line";
        case MIXERR_INVALCONTROL:
            return "No such mixer control";
        case MIXERR_INVALVALUE:
            return "Invalid mixer control value";
        default:
            return nullptr;
    }
}

// Codes from MMSYSERR_DRIVERBASE up are worded by the installed driver, so their text can change
// with the driver. An empty string stands for "no text", as when no driver is installed.
std::string TextOf(MMRESULT code) {
    if (code >= MMSYSERR_DRIVERBASE) {
        auto driver = InstalledDriver();
        return driver ? driver->ErrorText(code) : std::string();
    }
    const char* text = StandardText(code);
    return text ? text : std::string();
}

// Cuts a long text to the buffer and still reports success: "Device or resource busy" has 23
// characters, so cchText 10 gives n = 9 and the client reads "Device or".
MMRESULT CopyErrorText(MMRESULT code, char* text, UINT cchText) {
    if (text == nullptr || cchText == 0) {
        return MMSYSERR_INVALPARAM;
    }
    const std::string words = TextOf(code);
    // cchText is at least 1 after the check above, so the subtraction cannot wrap round, and one
    // place stays free for the terminator.
    const std::size_t n = std::min<std::size_t>(words.size(), cchText - 1);
    std::memcpy(text, words.data(), n);
    text[n] = '\0';
    // A code without text still leaves a terminated, empty string in the buffer.
    return words.empty() ? MMSYSERR_BADERRNUM : MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) {
    return CopyErrorText(mmrError, pszText, cchText);
}

MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) {
    return CopyErrorText(mmrError, pszText, cchText);
}

}  // namespace kolebnik::mm
