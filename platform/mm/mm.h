#pragma once
// The sound front: wave input, wave output and mixer in the shape the audio
// component calls them, with the classic names, argument order, result codes
// and constants. The structures are our own and carry only the fields the
// component uses. Every call validates its arguments here and then dispatches
// to the installed driver (platform/mm/Driver.h).
//
// Threads: every function may be called from the UI thread. None of them may be
// called from inside a wave callback except the error-text functions; the
// front refuses a reset or close from the device's own callback.

#include <cstddef>
#include <cstdint>

#include "platform/WindowMessage.h"

namespace kolebnik::mm {

using platform::HWND;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using MMRESULT = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;

struct WaveInHandle;
struct WaveOutHandle;
struct MixerHandle;
using HWAVEIN = WaveInHandle*;
using HWAVEOUT = WaveOutHandle*;
using HMIXER = MixerHandle*;
using HMIXEROBJ = MixerHandle*;

// Result codes
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
inline constexpr MMRESULT MMSYSERR_NODRIVERCB = 20;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT WAVERR_SYNC = 35;
// Ours: a reset or close of the device did not return within a second (a
// sound server that hangs). The device has stopped, or closed, for the client
// all the same; the driver's stream was given up and closes by itself once
// its device answers. The device refuses every other request from then on.
inline constexpr MMRESULT WAVERR_ABANDONED = 48;
// Ours: the driver did not answer within a second, or an earlier call that
// did not still runs (a sound server that hangs). Nothing was done; what the
// call would have filled in is left as it was.
inline constexpr MMRESULT MMSYSERR_NOTRESPONDING = 49;
inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
inline constexpr MMRESULT MIXERR_INVALVALUE = 1026;
// Codes from this value up belong to the driver, which gives their text
// (the ALSA driver keeps ALSA's own error in them).
inline constexpr MMRESULT MMSYSERR_DRIVERBASE = 0x10000;

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr UINT MAXERRORLENGTH = 256;

// Open flags
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
inline constexpr DWORD WAVE_ALLOWSYNC = 0x0002;

// Messages
inline constexpr UINT WM_QUERYENDSESSION = 17;
inline constexpr UINT MM_WOM_OPEN = 955;
inline constexpr UINT MM_WOM_CLOSE = 956;
inline constexpr UINT MM_WOM_DONE = 957;
inline constexpr UINT MM_WIM_OPEN = 958;
inline constexpr UINT MM_WIM_CLOSE = 959;
inline constexpr UINT MM_WIM_DATA = 960;
// Ours, on the driver's thread between two MM_WIM_DATA: sound is missing
// before the next block; dwParam1 the frames lost, dwParam2 why (WIM_LOST_*).
// A block that the loss cut short comes back first, short.
inline constexpr UINT MM_WIM_LOST = 961;
// The front could not keep what came while no header was queued.
inline constexpr DWORD_PTR WIM_LOST_NOT_TAKEN = 0;
// The device's own buffer overran.
inline constexpr DWORD_PTR WIM_LOST_OVERRUN = 1;
inline constexpr UINT MM_MIXM_LINE_CHANGE = 976;
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 977;
// Our own line ID of MM_MIXM_LINE_CHANGE: every line went with the device, which
// refuses every call from now on.
inline constexpr DWORD MIXER_LINEID_DEVICE_LOST = 0xFFFFFFFF;

// Header flags
inline constexpr DWORD WHDR_DONE = 0x01;
inline constexpr DWORD WHDR_PREPARED = 0x02;
inline constexpr DWORD WHDR_BEGINLOOP = 0x04;
inline constexpr DWORD WHDR_ENDLOOP = 0x08;
inline constexpr DWORD WHDR_INQUEUE = 0x10;

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// Standard formats (dwFormats)
inline constexpr DWORD WAVE_FORMAT_1M08 = 0x00000001;
inline constexpr DWORD WAVE_FORMAT_1S08 = 0x00000002;
inline constexpr DWORD WAVE_FORMAT_1M16 = 0x00000004;
inline constexpr DWORD WAVE_FORMAT_1S16 = 0x00000008;
inline constexpr DWORD WAVE_FORMAT_2M08 = 0x00000010;
inline constexpr DWORD WAVE_FORMAT_2S08 = 0x00000020;
inline constexpr DWORD WAVE_FORMAT_2M16 = 0x00000040;
inline constexpr DWORD WAVE_FORMAT_2S16 = 0x00000080;
inline constexpr DWORD WAVE_FORMAT_4M08 = 0x00000100;
inline constexpr DWORD WAVE_FORMAT_4S08 = 0x00000200;
inline constexpr DWORD WAVE_FORMAT_4M16 = 0x00000400;
inline constexpr DWORD WAVE_FORMAT_4S16 = 0x00000800;

// Output capabilities (dwSupport)
inline constexpr DWORD WAVECAPS_PITCH = 0x0001;
inline constexpr DWORD WAVECAPS_PLAYBACKRATE = 0x0002;
inline constexpr DWORD WAVECAPS_VOLUME = 0x0004;
inline constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;
inline constexpr DWORD WAVECAPS_SYNC = 0x0010;

// Mixer
inline constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000;
inline constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x00000000;
inline constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x00000001;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x00000000;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x00000000;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x00000000;

inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;

inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;

inline constexpr UINT MAXPNAMELEN = 32;
inline constexpr UINT MIXER_SHORT_NAME_CHARS = 16;
inline constexpr UINT MIXER_LONG_NAME_CHARS = 64;

#pragma pack(push, 1)
// 18 bytes, as the component allocates it.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

struct WAVEINCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};

struct WAVEOUTCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};

struct MIXERCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};

struct MIXERLINEA {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD_PTR dwUser;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
};

struct MIXERCONTROLA {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
    std::int32_t lMinimum;  // bounds
    std::int32_t lMaximum;
    DWORD cSteps;  // metrics
};

struct MIXERLINECONTROLSA {
    DWORD cbStruct;
    DWORD dwLineID;
    DWORD dwControlID;  // also dwControlType in the classic union; unused with _ALL
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    DWORD cMultipleItems;
    DWORD cbDetails;
    void* paDetails;
};

// A wave callback: handle, message, the instance value given at open, two
// message parameters (MM_WIM_DATA / MM_WOM_DONE: the header). Runs on the
// driver's thread for data and done messages, on the calling thread for open
// and close. It may only touch its block, atomic flags, and post.
using WAVEINPROC = void (*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using WAVEOUTPROC = void (*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// Ours: the number of devices of a kind, as the GetNumDevs calls give it, and
// whether the driver answered. MMSYSERR_NOTRESPONDING leaves the count of the
// driver's last answer (0 before any); the GetNumDevs calls give that too.
enum class DeviceKind { WaveIn, WaveOut, Mixer };
MMRESULT CountDevices(DeviceKind kind, UINT* count);
// Ours, any thread, never waits: the next counts look at the devices as they
// are now. A driver may answer a count from the devices it listed before
// (until one of its opens fails), so a caller that reports on what is there
// now asks for this first.
void RelistDevices();

// Ours, any thread: whether a driver call that was given up (a sound server
// that does not answer) still runs, or a device it holds up is still to be
// destroyed. Those threads use the driver and the front's own objects: a
// program that ends meanwhile must end without destroying its static objects.
bool DriverCallsLeftBehind();

// Wave input
UINT waveInGetNumDevs();
MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, WAVEINCAPSA* pwic, UINT cbwic);
MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
// Start, stop, reset and close wait at most a second for the driver; a
// device that did not answer is let go as waveInAbandon does, and the call
// returns WAVERR_ABANDONED.
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInStop(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText);
// Bytes lost since the device was opened: captured while no header was
// queued and more than the front keeps (kWaveInKeptSeconds of sound), or
// lost by the device itself.
std::uint64_t waveInGetDroppedBytes(HWAVEIN hwi);
// Ours: how much sound the front keeps for an input whose client has queued
// no header, to hand over once headers come back.
inline constexpr std::uint32_t kWaveInKeptSeconds = 6;
// Ours: gives up a device whose reset or close failed. The queued headers
// come back (MM_WIM_DATA), none is touched by the driver afterwards, the
// handle closes (MM_WIM_CLOSE) and the driver's stream is closed on a thread
// of its own once the driver lets go of it.
MMRESULT waveInAbandon(HWAVEIN hwi);

// Wave output
UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsA(UINT_PTR uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc);
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutClose(HWAVEOUT hwo);
// Ours: as waveInAbandon, for output (MM_WOM_DONE, MM_WOM_CLOSE).
MMRESULT waveOutAbandon(HWAVEOUT hwo);
// The handle may also be a device number (WAVE_MAPPER included) that is not an
// open handle: the volume of that device is read or written.
MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD* pdwVolume);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText);
// A device number in the shape the volume calls take it.
inline HWAVEOUT WaveOutDeviceAsHandle(std::int32_t deviceId) {
    return reinterpret_cast<HWAVEOUT>(static_cast<std::intptr_t>(deviceId));
}

// Mixer. With CALLBACK_WINDOW, dwCallback is a window (platform::HWND) that
// receives MM_MIXM_CONTROL_CHANGE (WParam = the mixer handle, LParam = the
// control ID) for every control that changes, by this program or another.
UINT mixerGetNumDevs();
MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps);
MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                   DWORD fdwOpen);
MMRESULT mixerClose(HMIXER hmx);
MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo);
MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);

}  // namespace kolebnik::mm
