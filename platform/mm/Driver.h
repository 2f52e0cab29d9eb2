#pragma once
// The driver interface behind the sound front (platform/mm/mm.h).
//
// What the front has already done before it calls a driver:
// - device numbers are checked against the driver's counts; WAVE_MAPPER
//   arrives as -1;
// - a wave format is PCM, 1 or 2 channels, 8 or 16 bits, with a consistent
//   block align and byte rate and a rate above 0;
// - handles, header pointers and structure sizes are valid; headers are
//   prepared before they are queued and not queued twice;
// - the header queue itself: the front keeps the queued headers, copies the
//   driver's captured bytes into them (or the queued bytes out to the driver),
//   sets their flags and byte counts and calls the client back in queue order.
//   A driver never touches a client's header or buffer.
// - open and close notifications (MM_WIM_OPEN, MM_WOM_CLOSE, ...) are sent by
//   the front on the calling thread.
//
// - every call that may wait for a device (counts, capabilities, opens,
//   input starts and stops, resets, closes, mixer control values, volumes)
//   runs on a thread of the front's (DriverCall.h), which gives it up past a
//   bound and so may call anything of a driver while an earlier call of it
//   still waits. The calls made for every block (Prepare, Unprepare,
//   BufferAdded, BufferWritten) run on the caller's thread: a driver answers
//   them without waiting for its device.
//
// What each driver must still do: open the device in the given format (or
// refuse it with a code the front can turn into words), move sample bytes
// between the device and the port on its own thread, and make reset and close
// safe to call while that thread is blocked in the device.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/mm/mm.h"

namespace kolebnik::mm {

// The front's side of an open input device, given to the driver at open.
class WaveInPort {
  public:
    virtual ~WaveInPort() = default;
    // Driver thread: captured bytes (whole frames). The front fills the queued
    // headers in order and returns each one that is full (MM_WIM_DATA). Bytes
    // for which no header is queued are kept, kWaveInKeptSeconds of sound at
    // most, and go first into the headers queued later; what does not fit is
    // lost, and the client told (MM_WIM_LOST). Also with 0 bytes: hands over
    // what is kept.
    virtual void Deliver(const std::uint8_t* data, std::size_t bytes) = 0;
    // Driver thread: the device lost `frames` of sound after what it
    // delivered so far; the client is told in its place in the stream.
    virtual void Lost(std::uint64_t frames) = 0;
    // Driver thread: returns the header at the head of the queue as it is,
    // full or not (also with 0 bytes). False when none is queued.
    virtual bool ReturnHead() = 0;
    // Driver thread: bytes the header at the head of the queue can still
    // take beyond what the front keeps; 0 when none is queued or what is kept
    // fills it (a Deliver then hands it over). For a driver that captures
    // whole headers.
    virtual std::size_t HeadRoom() = 0;
    // Driver thread: whether a header is queued.
    virtual bool HeadQueued() = 0;
};

// The front's side of an open output device.
class WaveOutPort {
  public:
    virtual ~WaveOutPort() = default;
    // Driver thread: copies the next queued bytes, in queue order, into `dest`.
    // Returns the bytes copied; 0 when nothing is queued.
    virtual std::size_t Pull(std::uint8_t* dest, std::size_t maxBytes) = 0;
    // Driver thread: returns (MM_WOM_DONE) every header whose bytes have all
    // been pulled. The driver calls it once those bytes reached the device.
    virtual void ReturnPulled() = 0;
    // Driver thread: bytes still to pull of the first header not yet wholly
    // pulled (0 for an empty header); none when every queued header has been
    // pulled. For a driver that plays whole headers.
    virtual std::optional<std::size_t> HeadLeft() = 0;
};

// The front's side of an open mixer: a control changed, here or elsewhere.
class MixerPort {
  public:
    virtual ~MixerPort() = default;
    // Any thread.
    virtual void ControlChanged(DWORD controlId) = 0;
    // Any thread, at most once: the device went away (its sound server died)
    // and refuses every call from now on; a client opens it anew.
    virtual void DeviceLost() = 0;
};

class WaveInStream {
  public:
    virtual ~WaveInStream() = default;
    // Header preparation belongs to the front; these exist so that a driver
    // can refuse them (the simulated driver injects faults here).
    virtual MMRESULT Prepare() { return MMSYSERR_NOERROR; }
    virtual MMRESULT Unprepare() { return MMSYSERR_NOERROR; }
    // Called after the front queued a header (the port may now take bytes).
    virtual MMRESULT BufferAdded() { return MMSYSERR_NOERROR; }
    virtual MMRESULT Start() = 0;
    virtual MMRESULT Stop() = 0;
    // Stops input and forgets captured bytes not yet delivered; the front then
    // returns the queued headers. Must not wait for the port.
    virtual MMRESULT Reset() = 0;
    // The front has no header queued any more. After Close no port call comes.
    virtual MMRESULT Close() = 0;
};

class WaveOutStream {
  public:
    virtual ~WaveOutStream() = default;
    virtual MMRESULT Prepare() { return MMSYSERR_NOERROR; }
    virtual MMRESULT Unprepare() { return MMSYSERR_NOERROR; }
    // Called after the front queued a header: there is something to pull.
    virtual MMRESULT BufferWritten() = 0;
    // Stops output at once, dropping what the device still holds; the front
    // then returns the queued headers. Must not wait for the port.
    virtual MMRESULT Reset() = 0;
    // Plays out what the device still holds, then closes. After Close no port
    // call comes.
    virtual MMRESULT Close() = 0;
};

class MixerDevice {
  public:
    virtual ~MixerDevice() = default;
    // These two answer from the layout read at open and never wait for the
    // device: the front calls them on the caller's thread.
    virtual MMRESULT GetLineInfo(MIXERLINEA& line, DWORD flags) = 0;
    virtual MMRESULT GetLineControls(MIXERLINECONTROLSA& controls, DWORD flags) = 0;
    virtual MMRESULT GetControlDetails(MIXERCONTROLDETAILS& details, DWORD flags) = 0;
    virtual MMRESULT SetControlDetails(MIXERCONTROLDETAILS& details, DWORD flags) = 0;
    // Closes; after it returns no port call comes. A value call given up by
    // the front may still run, and may come after the close.
    virtual void Close() = 0;
};

class Driver {
  public:
    virtual ~Driver() = default;

    virtual UINT WaveInDeviceCount() = 0;
    virtual UINT WaveOutDeviceCount() = 0;
    virtual UINT MixerDeviceCount() = 0;

    // deviceId -1 is the wave mapper.
    virtual MMRESULT WaveInCaps(int deviceId, WAVEINCAPSA& caps) = 0;
    virtual MMRESULT WaveOutCaps(int deviceId, WAVEOUTCAPSA& caps) = 0;
    virtual MMRESULT MixerCaps(UINT mixerId, MIXERCAPSA& caps) = 0;

    // The port outlives the stream; it is valid until the stream's Close.
    virtual MMRESULT OpenWaveIn(int deviceId, const WAVEFORMATEX& format, WaveInPort& port,
                                std::unique_ptr<WaveInStream>& stream) = 0;
    virtual MMRESULT OpenWaveOut(int deviceId, const WAVEFORMATEX& format, WaveOutPort& port,
                                 std::unique_ptr<WaveOutStream>& stream) = 0;
    virtual MMRESULT OpenMixer(UINT mixerId, MixerPort& port,
                               std::unique_ptr<MixerDevice>& mixer) = 0;

    // The output device's volume, low word left, high word right.
    virtual MMRESULT GetOutVolume(int deviceId, DWORD& volume) = 0;
    virtual MMRESULT SetOutVolume(int deviceId, DWORD volume) = 0;

    // The text of a code from MMSYSERR_DRIVERBASE up; empty when unknown.
    virtual std::string ErrorText(MMRESULT code) = 0;

    // Any thread, never waits for a device. A driver may keep its device
    // lists from one count to the next (a count that tries every device is
    // slow, and a sound server's device costs a connection each time); after
    // this call the next counts and device numbers come from lists made
    // afresh.
    virtual void RelistDevices() {}
};

// UI thread, while no device of the previous driver is open: the driver of
// the current sound context (platform/SoundContext.h), which it keeps until it
// ends. Installing nullptr, or installing with no context, leaves no driver:
// every count is 0 and every open fails with MMSYSERR_NODRIVER.
void InstallDriver(std::shared_ptr<Driver> driver);
std::shared_ptr<Driver> InstalledDriver();

}  // namespace kolebnik::mm
