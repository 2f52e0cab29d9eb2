#pragma once
// The simulated sound driver: virtual wave devices and mixers for the tests
// and for the built-in test-tone input. It is a full driver behind the sound
// front: it opens devices in any format the front accepts, produces the input
// signals sample by sample, records everything played, keeps a mixer with
// change notifications, and can fail any single operation on request.
//
// Delivery follows the clock chosen before a device is opened: Manual (the
// test moves every block, on its own thread, so the client's callback runs
// inside the call), RealTime (the driver's thread captures and plays at the
// sample rate) or AsFastAsBuffersReturn (the driver's thread fills each input
// header as soon as it is queued and plays output as soon as it is written).
//
// One input and one output device may be open at a time (a second open of
// the same direction gets MMSYSERR_ALLOCATED); any number of mixers.
//
// Threads: the Manual-clock calls belong to the thread that opens and closes
// the devices (the UI thread) and are never made from a wave callback; every
// other call may be made from any thread, also from a callback.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/mm/Driver.h"
#include "platform/sim/DriverSide.h"
#include "platform/sim/Signal.h"
#include "platform/sim/SimMixer.h"

namespace kolebnik::sim {

class SimWaveIn;
class SimWaveOut;
class SimMixerDevice;

class SimDriver : public mm::Driver, private DriverSide {
  public:
    // The driver's own error codes (DriverSide.h); a device that went away
    // (Disconnect) answers SIMERR_DISCONNECTED.
    static constexpr mm::MMRESULT SIMERR_FAULT = sim::SIMERR_FAULT;
    static constexpr mm::MMRESULT SIMERR_DISCONNECTED = sim::SIMERR_DISCONNECTED;

    SimDriver();
    ~SimDriver() override;

    // A new driver with the defaults, installed with mm::InstallDriver.
    static std::shared_ptr<SimDriver> Install();
    // The test-tone input: a sine of `hz` on both channels at half scale,
    // delivered in real time, with the output played in real time and not
    // kept.
    static std::shared_ptr<SimDriver> InstallTestTone(double hz);

    // --- Set-up ---
    // Default 1 and 1; the wave mapper comes on top.
    void SetDeviceCounts(mm::UINT inputs, mm::UINT outputs);
    // Channel 0 is left (and a mono device's only channel), 1 right. Takes
    // effect from the next block. Default: silence.
    void SetInputSignal(int channel, Signal signal);
    // The next call of `op` after `callsToSkip` successful ones fails with
    // `code` and does nothing else. One fault per operation is pending at a
    // time; a new one replaces it.
    void FailNext(Op op, mm::MMRESULT code, int callsToSkip = 0);
    // A device that stops answering: the next call of `op` waits, on
    // whatever thread made it, until ReleaseHeld; then it goes on as usual
    // (a fault due for it included).
    void HoldNext(Op op);
    void ReleaseHeld();
    // Any thread: how many calls are held now.
    int HeldCalls() const;
    // For devices opened afterwards. Default Manual.
    void SetClock(Clock clock);
    // Whether played bytes are kept for Played() (default true).
    void SetRecordPlayed(bool record);

    // The devices go away, as when a sound server dies: the open input
    // returns its head header as it is (partly filled or empty) and refuses
    // every later buffer and start, open mixer handles refuse every call and
    // report no more changes, and no input or mixer opens, until Reconnect.
    // Meanwhile every device count is 0, as ALSA's "default" is no device
    // while its server is down.
    // Handles open at the loss stay dead after Reconnect: a client opens
    // anew. UI thread, like the Manual-clock calls.
    void Disconnect();
    void Reconnect();

    // --- Manual clock, input: only while the input has been started and not
    // stopped or reset since; each returns false (or does nothing) otherwise.
    // The client's callback runs inside the call. ---
    // Fills the header at the head of the queue from the signal and so
    // returns it; false when none is queued.
    bool CaptureBlock();
    // Captures `bytes` (rounded down to whole frames): the front fills the
    // queued headers in order and keeps what finds none (counting what it
    // cannot keep as dropped).
    void CaptureBytes(std::size_t bytes);
    // The input loses the next `frames` frames of its signal, as a device
    // that overran does, and says so.
    void SkipFrames(std::uint64_t frames);
    // Returns the head header as it is, partly filled or empty.
    bool ReturnHead();

    // --- Manual clock, output ---
    // Plays the bytes of the first queued header not yet played and returns
    // it (MM_WOM_DONE). False when nothing is queued.
    bool PlayOneBuffer();
    // Until nothing is queued; returns how many headers were played.
    std::size_t PlayAll();

    // Everything the open and earlier output devices played, in order. Any
    // thread.
    std::vector<std::uint8_t> Played() const;
    void ClearPlayed();

    // --- State, any thread ---
    bool InputOpen() const;
    bool OutputOpen() const;
    bool InputRunning() const;
    // The last ones opened (also after their close); a zero format and -2
    // before the first open.
    mm::WAVEFORMATEX LastInputFormat() const;
    mm::WAVEFORMATEX LastOutputFormat() const;
    int LastInputDeviceId() const;
    int LastOutputDeviceId() const;

    // --- Capabilities and volume ---
    // The same record for every device number, the mapper included. Default:
    // "Sim Wave Device", every standard format, 2 channels, separate left and
    // right volume.
    void SetOutCaps(const mm::WAVEOUTCAPSA& caps);
    void SetInCaps(const mm::WAVEINCAPSA& caps);
    // The output volume, low word left, high word right (default 0xFFFFFFFF).
    void SetVolume(mm::DWORD volume);
    mm::DWORD Volume() const;
    // Writes through waveOutSetVolume round each channel down to a multiple
    // of `step` (default 1; 0 counts as 1).
    void SetVolumeStep(std::uint16_t step);

    // --- Mixers ---
    // Default: one SimMixer::Default(). Takes effect at once, for open
    // handles too; a handle whose mixer number is gone gets
    // MMSYSERR_INVALHANDLE.
    void SetMixers(std::vector<SimMixer> mixers);
    // A change from outside this program: stores the values (one per channel,
    // or one for all channels) and notifies every open handle of the mixer,
    // even when the values did not change. False for an unknown control or a
    // wrong number of values. The first form is about mixer 0.
    bool ChangeControl(mm::DWORD controlId, std::vector<mm::DWORD> values);
    bool ChangeControl(mm::UINT mixerId, mm::DWORD controlId, std::vector<mm::DWORD> values);
    // The control's values as a client would read them (a peak meter that
    // follows the input shows the last captured block); empty when unknown.
    std::vector<mm::DWORD> ControlValues(mm::DWORD controlId) const;
    std::vector<mm::DWORD> ControlValues(mm::UINT mixerId, mm::DWORD controlId) const;

    // --- mm::Driver ---
    mm::UINT WaveInDeviceCount() override;
    mm::UINT WaveOutDeviceCount() override;
    mm::UINT MixerDeviceCount() override;
    mm::MMRESULT WaveInCaps(int deviceId, mm::WAVEINCAPSA& caps) override;
    mm::MMRESULT WaveOutCaps(int deviceId, mm::WAVEOUTCAPSA& caps) override;
    mm::MMRESULT MixerCaps(mm::UINT mixerId, mm::MIXERCAPSA& caps) override;
    mm::MMRESULT OpenWaveIn(int deviceId, const mm::WAVEFORMATEX& format, mm::WaveInPort& port,
                            std::unique_ptr<mm::WaveInStream>& stream) override;
    mm::MMRESULT OpenWaveOut(int deviceId, const mm::WAVEFORMATEX& format, mm::WaveOutPort& port,
                             std::unique_ptr<mm::WaveOutStream>& stream) override;
    mm::MMRESULT OpenMixer(mm::UINT mixerId, mm::MixerPort& port,
                           std::unique_ptr<mm::MixerDevice>& mixer) override;
    mm::MMRESULT GetOutVolume(int deviceId, mm::DWORD& volume) override;
    mm::MMRESULT SetOutVolume(int deviceId, mm::DWORD volume) override;
    std::string ErrorText(mm::MMRESULT code) override;

  private:
    struct LastOpened {
        mm::WAVEFORMATEX format{};
        int deviceId = -2;
    };

    struct Fault {
        mm::MMRESULT code;
        int callsToSkip;
    };

    // --- DriverSide ---
    // What the devices it opens get of the driver.
    DriverSide& Side() { return *this; }
    void WaitIfHeld(Op op) override;
    mm::MMRESULT TakeFault(Op op) override;
    std::pair<Signal, Signal> InputSignals() const override;
    void PublishPeak(Peak peak) override;
    void RecordPlayed(const std::uint8_t* data, std::size_t bytes) override;
    void InputClosed(const mm::WaveInStream* stream) override;
    void OutputClosed(const mm::WaveOutStream* stream) override;
    void MixerClosed(const mm::MixerDevice* device) override;
    mm::MMRESULT WithMixer(mm::UINT mixerId,
                           const std::function<mm::MMRESULT(const SimMixer&)>& read) const override;
    // mutex_ held.
    std::vector<mm::DWORD> LiveValues(const SimControl& control) const override;
    mm::MMRESULT WriteControl(mm::UINT mixerId, mm::DWORD controlId,
                              std::vector<mm::DWORD> values) override;

    // SIMERR_DISCONNECTED between Disconnect and Reconnect, else TakeFault.
    mm::MMRESULT LossOrFault(Op op);

    enum class Writer { Client, Outside };
    // Stores the values (one per channel, or one for all) and tells every
    // open handle of the mixer: always for an outside change, only when a
    // value changed for a client's write (as a sound card reports only real
    // changes, which also keeps a client that answers every notification
    // with a write from looping).
    mm::MMRESULT StoreControl(mm::UINT mixerId, mm::DWORD controlId, std::vector<mm::DWORD> values,
                              Writer writer);
    // These take mixerPortsMutex_; NotifyMixer calls the ports under it.
    void MixerOpened(SimMixerDevice* device);
    void NotifyMixer(mm::UINT mixerId, mm::DWORD controlId);

    // Opens `Device` in the slot `open` of its direction, free when null.
    template <typename Device, typename Port, typename Stream>
    mm::MMRESULT OpenDevice(Op op, Device*& open, LastOpened& last, int deviceId,
                            const mm::WAVEFORMATEX& format, Port& port,
                            std::unique_ptr<Stream>& stream);
    SimWaveIn* OpenInput() const;
    SimWaveOut* OpenOutput() const;

    mutable std::mutex mutex_;
    mm::UINT inputs_ = 1;
    mm::UINT outputs_ = 1;
    Signal left_;
    Signal right_;
    std::map<Op, Fault> faults_;
    // Calls to hold, and those held now; a release frees every held one.
    std::vector<Op> toHold_;
    int held_ = 0;
    std::uint64_t releases_ = 0;
    std::condition_variable released_;
    Clock clock_ = Clock::Manual;
    bool recordPlayed_ = true;
    std::vector<std::uint8_t> played_;
    SimWaveIn* input_ = nullptr;
    SimWaveOut* output_ = nullptr;
    LastOpened lastInput_;
    LastOpened lastOutput_;
    mm::WAVEINCAPSA inCaps_{};
    mm::WAVEOUTCAPSA outCaps_{};
    mm::DWORD volume_ = 0xFFFFFFFFu;
    std::uint16_t volumeStep_ = 1;
    std::vector<SimMixer> mixers_;
    bool disconnected_ = false;

    // Open mixer handles. Notifications are sent under this lock so that a
    // handle's Close, which takes it too, returns only once none is under way.
    mutable std::mutex mixerPortsMutex_;
    std::vector<SimMixerDevice*> openMixers_;

    // Both channels in one word, so a reader never pairs one block's left with
    // another's right.
    std::atomic<std::uint64_t> lastPeak_{0};
};

}  // namespace kolebnik::sim
