/*
 * Keeps the whole state of the simulated devices behind one mutex and serves three sides: the
 * test's set-up and stepping calls, the sound front's driver calls, and the requests the opened
 * devices make back. An open passes through the hold and fault checks, builds a device that is
 * handed this object, and leaves a non-owning pointer here until the device reports itself closed.
 * Control writes from either side meet in one store routine, which then notifies the open mixer
 * handles. Neither mutex is recursive, so mutex_ is released before a port is called. The list of
 * open mixers has a lock of its own, and the last peak is a lone atomic.
 */
#include "platform/sim/SimDriver.h"

#include <algorithm>

#include "platform/sim/CopyName.h"
#include "platform/sim/SimMixerDevice.h"
#include "platform/sim/SimWaveIn.h"
#include "platform/sim/SimWaveOut.h"

namespace kolebnik::sim {
namespace {

constexpr mm::WORD kManufacturer = 0x7E57;
constexpr mm::UINT kDriverVersion = 0x0101;
constexpr mm::DWORD kAllStandardFormats = 0x00000FFF;
constexpr double kTestToneAmplitude = 16384;

// Right goes in the high half and left in the low half: left 5 and right 7 give
// 0x0000000700000005.
std::uint64_t PackPeak(Peak peak) {
    return (static_cast<std::uint64_t>(peak.right) << 32) | peak.left;
}

Peak UnpackPeak(std::uint64_t packed) {
    return {static_cast<std::uint32_t>(packed & 0xFFFFFFFFu),
            static_cast<std::uint32_t>(packed >> 32)};
}

// The step must not be 0; SetVolumeStep keeps it at 1 or more. With a step of 300, 1000 becomes
// 900.
mm::DWORD RoundDown(mm::DWORD value, std::uint16_t step) {
    return value - value % step;
}

}  // namespace

SimDriver::SimDriver() : mixers_{SimMixer::Default()} {
    inCaps_.wMid = outCaps_.wMid = kManufacturer;
    inCaps_.wPid = 1;
    outCaps_.wPid = 2;
    inCaps_.vDriverVersion = outCaps_.vDriverVersion = kDriverVersion;
    CopyName(inCaps_.szPname, "Sim Wave Device");
    CopyName(outCaps_.szPname, "Sim Wave Device");
    inCaps_.dwFormats = outCaps_.dwFormats = kAllStandardFormats;
    inCaps_.wChannels = outCaps_.wChannels = 2;
    outCaps_.dwSupport = mm::WAVECAPS_VOLUME | mm::WAVECAPS_LRVOLUME;
}

SimDriver::~SimDriver() = default;

std::shared_ptr<SimDriver> SimDriver::Install() {
    auto driver = std::make_shared<SimDriver>();
    mm::InstallDriver(driver);
    return driver;
}

// A device takes its clock when it is opened, so this has to finish before the front opens one; an
// earlier device would stay on the Manual clock.
std::shared_ptr<SimDriver> SimDriver::InstallTestTone(double hz) {
    auto driver = Install();
    driver->SetInputSignal(0, Signal::Sine(hz, kTestToneAmplitude));
    driver->SetInputSignal(1, Signal::Sine(hz, kTestToneAmplitude));
    driver->SetClock(Clock::RealTime);
    // A session may play through for hours; nobody reads what it played.
    driver->SetRecordPlayed(false);
    return driver;
}

void SimDriver::SetDeviceCounts(mm::UINT inputs, mm::UINT outputs) {
    std::lock_guard lock(mutex_);
    inputs_ = inputs;
    outputs_ = outputs;
}

// Any channel other than 0 sets the right signal.
void SimDriver::SetInputSignal(int channel, Signal signal) {
    std::lock_guard lock(mutex_);
    (channel == 0 ? left_ : right_) = std::move(signal);
}

void SimDriver::FailNext(Op op, mm::MMRESULT code, int callsToSkip) {
    std::lock_guard lock(mutex_);
    faults_[op] = {code, callsToSkip};
}

void SimDriver::SetClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = clock;
}

void SimDriver::SetRecordPlayed(bool record) {
    std::lock_guard lock(mutex_);
    recordPlayed_ = record;
}

// The flag goes up before any device is told, so a client that reacts to the loss by opening its
// input or a mixer anew is already refused. The mixers are walked under their own lock so that
// none can leave the list meanwhile. The input is told with no lock held, because returning its
// header may run the client's callback, which can call back into the driver.
void SimDriver::Disconnect() {
    SimWaveIn* input = nullptr;
    {
        std::lock_guard lock(mutex_);
        disconnected_ = true;
        input = input_;
    }
    {
        std::lock_guard lock(mixerPortsMutex_);
        for (SimMixerDevice* device : openMixers_) {
            device->Lose();
        }
    }
    if (input != nullptr) {
        input->Lose();
    }
}

void SimDriver::Reconnect() {
    std::lock_guard lock(mutex_);
    disconnected_ = false;
}

bool SimDriver::CaptureBlock() {
    SimWaveIn* input = OpenInput();
    return input != nullptr && input->CaptureBlock();
}

void SimDriver::CaptureBytes(std::size_t bytes) {
    if (SimWaveIn* input = OpenInput()) {
        input->CaptureBytes(bytes);
    }
}

void SimDriver::SkipFrames(std::uint64_t frames) {
    if (SimWaveIn* input = OpenInput()) {
        input->Skip(frames);
    }
}

bool SimDriver::ReturnHead() {
    SimWaveIn* input = OpenInput();
    return input != nullptr && input->ReturnHead();
}

bool SimDriver::PlayOneBuffer() {
    SimWaveOut* output = OpenOutput();
    return output != nullptr && output->PlayOneBuffer();
}

// The queue is looked at afresh on each turn, so a header that the client queues from its callback
// is played and counted too. A client that refills on every return keeps this loop going.
std::size_t SimDriver::PlayAll() {
    std::size_t played = 0;
    while (PlayOneBuffer()) {
        ++played;
    }
    return played;
}

std::vector<std::uint8_t> SimDriver::Played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

void SimDriver::ClearPlayed() {
    std::lock_guard lock(mutex_);
    played_.clear();
}

bool SimDriver::InputOpen() const {
    return OpenInput() != nullptr;
}

bool SimDriver::OutputOpen() const {
    return OpenOutput() != nullptr;
}

// Running is asked under the lock, unlike the stepping calls, because this may come from any
// thread: InputClosed needs the same lock, so the device cannot leave the slot during the call.
// Running must therefore not call back into a driver method that locks mutex_.
bool SimDriver::InputRunning() const {
    std::lock_guard lock(mutex_);
    return input_ != nullptr && input_->Running();
}

mm::WAVEFORMATEX SimDriver::LastInputFormat() const {
    std::lock_guard lock(mutex_);
    return lastInput_.format;
}

mm::WAVEFORMATEX SimDriver::LastOutputFormat() const {
    std::lock_guard lock(mutex_);
    return lastOutput_.format;
}

int SimDriver::LastInputDeviceId() const {
    std::lock_guard lock(mutex_);
    return lastInput_.deviceId;
}

int SimDriver::LastOutputDeviceId() const {
    std::lock_guard lock(mutex_);
    return lastOutput_.deviceId;
}

void SimDriver::SetOutCaps(const mm::WAVEOUTCAPSA& caps) {
    std::lock_guard lock(mutex_);
    outCaps_ = caps;
}

void SimDriver::SetInCaps(const mm::WAVEINCAPSA& caps) {
    std::lock_guard lock(mutex_);
    inCaps_ = caps;
}

void SimDriver::SetVolume(mm::DWORD volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

mm::DWORD SimDriver::Volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void SimDriver::SetVolumeStep(std::uint16_t step) {
    std::lock_guard lock(mutex_);
    volumeStep_ = std::max<std::uint16_t>(step, 1);
}

// Open handles refer to their mixer by number, not by pointer, so replacing the vector leaves
// nothing dangling. No handle is notified of the new values.
void SimDriver::SetMixers(std::vector<SimMixer> mixers) {
    std::lock_guard lock(mutex_);
    mixers_ = std::move(mixers);
}

bool SimDriver::ChangeControl(mm::DWORD controlId, std::vector<mm::DWORD> values) {
    return ChangeControl(0, controlId, std::move(values));
}

bool SimDriver::ChangeControl(mm::UINT mixerId, mm::DWORD controlId,
                              std::vector<mm::DWORD> values) {
    return StoreControl(mixerId, controlId, std::move(values), Writer::Outside) ==
           mm::MMSYSERR_NOERROR;
}

std::vector<mm::DWORD> SimDriver::ControlValues(mm::DWORD controlId) const {
    return ControlValues(0, controlId);
}

// The result of WithMixer is dropped on purpose: for an unknown mixer or control the lambda sets
// nothing, and the empty vector is the answer.
std::vector<mm::DWORD> SimDriver::ControlValues(mm::UINT mixerId, mm::DWORD controlId) const {
    std::vector<mm::DWORD> values;
    WithMixer(mixerId, [&](const SimMixer& mixer) {
        if (const SimControl* control = mixer.FindControl(controlId)) {
            values = LiveValues(*control);
        }
        return mm::MMSYSERR_NOERROR;
    });
    return values;
}

// The hold comes before the lock, since WaitIfHeld locks mutex_ itself. The count is read after
// the release, so a Disconnect made while the call was held shows in the answer. The three counts
// share one Op, so a single HoldNext catches whichever of them is asked first.
mm::UINT SimDriver::WaveInDeviceCount() {
    WaitIfHeld(Op::DeviceCount);
    std::lock_guard lock(mutex_);
    return disconnected_ ? 0 : inputs_;
}

mm::UINT SimDriver::WaveOutDeviceCount() {
    WaitIfHeld(Op::DeviceCount);
    std::lock_guard lock(mutex_);
    return disconnected_ ? 0 : outputs_;
}

mm::UINT SimDriver::MixerDeviceCount() {
    WaitIfHeld(Op::DeviceCount);
    std::lock_guard lock(mutex_);
    return disconnected_ ? 0 : static_cast<mm::UINT>(mixers_.size());
}

mm::MMRESULT SimDriver::WaveInCaps(int /*deviceId*/, mm::WAVEINCAPSA& caps) {
    return UnlessFault(Op::WaveInCaps, [&] {
        std::lock_guard lock(mutex_);
        caps = inCaps_;
    });
}

mm::MMRESULT SimDriver::WaveOutCaps(int /*deviceId*/, mm::WAVEOUTCAPSA& caps) {
    return UnlessFault(Op::WaveOutCaps, [&] {
        std::lock_guard lock(mutex_);
        caps = outCaps_;
    });
}

mm::MMRESULT SimDriver::MixerCaps(mm::UINT mixerId, mm::MIXERCAPSA& caps) {
    // The fault is taken outside WithMixer, which holds mutex_ while it runs the lambda; TakeFault
    // locks the same mutex and may wait.
    if (const mm::MMRESULT fault = TakeFault(Op::MixerCaps)) {
        return fault;
    }
    return WithMixer(mixerId, [&](const SimMixer& mixer) {
        caps.wMid = kManufacturer;
        caps.wPid = 3;
        caps.vDriverVersion = kDriverVersion;
        CopyName(caps.szPname, mixer.name);
        caps.fdwSupport = 0;
        caps.cDestinations = static_cast<mm::DWORD>(mixer.destinations.size());
        return mm::MMSYSERR_NOERROR;
    });
}

// Checks run from the injected ones to the real ones: loss or fault, then no devices, then slot
// taken. A failure at any of them leaves the slot, the last-opened record and the caller's stream
// untouched.
template <typename Device, typename Port, typename Stream>
mm::MMRESULT SimDriver::OpenDevice(Op op, Device*& open, LastOpened& last, int deviceId,
                                   const mm::WAVEFORMATEX& format, Port& port,
                                   std::unique_ptr<Stream>& stream) {
    // Only the input is refused while disconnected; an output still opens then.
    if (const mm::MMRESULT fault = op == Op::WaveInOpen ? LossOrFault(op) : TakeFault(op)) {
        return fault;
    }
    std::lock_guard lock(mutex_);
    // The front leaves the mapper to the driver even without devices.
    const mm::UINT count = op == Op::WaveInOpen ? inputs_ : outputs_;
    if (count == 0) {
        return mm::MMSYSERR_BADDEVICEID;
    }
    if (open != nullptr) {
        return mm::MMSYSERR_ALLOCATED;
    }
    // The lock is held from the slot test to here, so two opens at once cannot both find the slot
    // free. The device's constructor thus runs under mutex_ and must not call a driver method that
    // locks it. The caller's unique_ptr owns the device; the slot only points at it, until
    // InputClosed or OutputClosed clears it.
    auto opened = std::make_unique<Device>(Side(), format, port, clock_);
    open = opened.get();
    last = {format, deviceId};
    stream = std::move(opened);
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT SimDriver::OpenWaveIn(int deviceId, const mm::WAVEFORMATEX& format,
                                   mm::WaveInPort& port,
                                   std::unique_ptr<mm::WaveInStream>& stream) {
    const mm::MMRESULT result =
        OpenDevice(Op::WaveInOpen, input_, lastInput_, deviceId, format, port, stream);
    if (result == mm::MMSYSERR_NOERROR) {
        // A new device's meter starts from silence, not from the last one's block.
        lastPeak_.store(0, std::memory_order_relaxed);
    }
    return result;
}

mm::MMRESULT SimDriver::OpenWaveOut(int deviceId, const mm::WAVEFORMATEX& format,
                                    mm::WaveOutPort& port,
                                    std::unique_ptr<mm::WaveOutStream>& stream) {
    return OpenDevice(Op::WaveOutOpen, output_, lastOutput_, deviceId, format, port, stream);
}

mm::MMRESULT SimDriver::OpenMixer(mm::UINT mixerId, mm::MixerPort& port,
                                  std::unique_ptr<mm::MixerDevice>& mixer) {
    if (const mm::MMRESULT fault = LossOrFault(Op::MixerOpen)) {
        return fault;
    }
    // The mixer number is not checked here; one out of range shows up as MMSYSERR_INVALHANDLE when
    // WithMixer or StoreControl looks it up.
    auto opened = std::make_unique<SimMixerDevice>(Side(), mixerId, port);
    MixerOpened(opened.get());
    mixer = std::move(opened);
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT SimDriver::GetOutVolume(int /*deviceId*/, mm::DWORD& volume) {
    return UnlessFault(Op::WaveOutGetVolume, [&] { volume = Volume(); });
}

mm::MMRESULT SimDriver::SetOutVolume(int /*deviceId*/, mm::DWORD volume) {
    return UnlessFault(Op::WaveOutSetVolume, [&] {
        std::lock_guard lock(mutex_);
        // Each half is rounded on its own so that neither borrows from the other: 0x12345678 with
        // a step of 0x100 is stored as 0x12005600. SetVolume bypasses this and stores its value as
        // given.
        volume_ =
            RoundDown(volume >> 16, volumeStep_) << 16 | RoundDown(volume & 0xFFFF, volumeStep_);
    });
}

// Codes below the driver's range get an empty text. SIMERR_FAULT reads as driver code 1.
std::string SimDriver::ErrorText(mm::MMRESULT code) {
    if (code < mm::MMSYSERR_DRIVERBASE) {
        return {};
    }
    if (code == SIMERR_DISCONNECTED) {
        return "The simulated sound device was disconnected";
    }
    return "Simulated sound device fault (driver code " +
           std::to_string(code - mm::MMSYSERR_DRIVERBASE) + ")";
}

// Each entry holds one call, so asking twice for the same operation holds its next two calls.
void SimDriver::HoldNext(Op op) {
    std::lock_guard lock(mutex_);
    toHold_.push_back(op);
}

void SimDriver::ReleaseHeld() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    released_.notify_all();
}

int SimDriver::HeldCalls() const {
    std::lock_guard lock(mutex_);
    return held_;
}

// The entry is used up before waiting, so later calls of the same operation pass. The wait
// releases mutex_, which leaves the rest of the driver usable meanwhile.
void SimDriver::WaitIfHeld(Op op) {
    std::unique_lock lock(mutex_);
    const auto it = std::find(toHold_.begin(), toHold_.end(), op);
    if (it == toHold_.end()) {
        return;
    }
    toHold_.erase(it);
    ++held_;
    // Remembering the release count ties the call to the next ReleaseHeld. If it is 4 here, the
    // call goes on once it is no longer 4; a spurious wake-up does not free it, and releases made
    // before it was held do not count.
    const std::uint64_t releases = releases_;
    released_.wait(lock, [&] { return releases_ != releases; });
    --held_;
}

// The hold comes first, so a fault set while the call is waiting still hits it.
mm::MMRESULT SimDriver::TakeFault(Op op) {
    WaitIfHeld(op);
    std::lock_guard lock(mutex_);
    auto it = faults_.find(op);
    if (it == faults_.end()) {
        return mm::MMSYSERR_NOERROR;
    }
    // With callsToSkip at 2, the first call lowers it to 1, the second to 0, and the third gets
    // the code and removes the fault, so the fourth succeeds.
    if (it->second.callsToSkip > 0) {
        --it->second.callsToSkip;
        return mm::MMSYSERR_NOERROR;
    }
    const mm::MMRESULT code = it->second.code;
    faults_.erase(it);
    return code;
}

// Loss is tested first, so calls refused while disconnected use up neither a pending hold nor a
// fault; those are still due after Reconnect.
mm::MMRESULT SimDriver::LossOrFault(Op op) {
    {
        std::lock_guard lock(mutex_);
        if (disconnected_) {
            return SIMERR_DISCONNECTED;
        }
    }
    return TakeFault(op);
}

std::pair<Signal, Signal> SimDriver::InputSignals() const {
    std::lock_guard lock(mutex_);
    return {left_, right_};
}

// Relaxed order is enough because the packed word is the whole message: no other data is read on
// the strength of it.
void SimDriver::PublishPeak(Peak peak) {
    lastPeak_.store(PackPeak(peak), std::memory_order_relaxed);
}

void SimDriver::RecordPlayed(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (recordPlayed_) {
        played_.insert(played_.end(), data, data + bytes);
    }
}

void SimDriver::InputClosed(const mm::WaveInStream* stream) {
    std::lock_guard lock(mutex_);
    if (input_ == stream) {
        input_ = nullptr;
    }
}

void SimDriver::OutputClosed(const mm::WaveOutStream* stream) {
    std::lock_guard lock(mutex_);
    if (output_ == stream) {
        output_ = nullptr;
    }
}

void SimDriver::MixerOpened(SimMixerDevice* device) {
    std::lock_guard lock(mixerPortsMutex_);
    openMixers_.push_back(device);
}

// Waits for a NotifyMixer in progress, as both take this lock. It must therefore not be called on
// the notifying thread from inside a notification.
void SimDriver::MixerClosed(const mm::MixerDevice* device) {
    std::lock_guard lock(mixerPortsMutex_);
    std::erase(openMixers_, device);
}

// `read` runs with mutex_ held, so it may use LiveValues, which does not lock, but no method that
// does. The description it gets is valid only during the call.
mm::MMRESULT SimDriver::WithMixer(mm::UINT mixerId,
                                  const std::function<mm::MMRESULT(const SimMixer&)>& read) const {
    std::lock_guard lock(mutex_);
    return mixerId < mixers_.size() ? read(mixers_[mixerId]) : mm::MMSYSERR_INVALHANDLE;
}

std::vector<mm::DWORD> SimDriver::LiveValues(const SimControl& control) const {
    if (!control.followsInput) {
        return control.values;
    }
    // The stored values give only the number of channels here. A peak of left 100 and right 200
    // reads as {100} with one channel and {100, 200} with two; channels past the second would show
    // the left value.
    const Peak peak = UnpackPeak(lastPeak_.load(std::memory_order_relaxed));
    std::vector<mm::DWORD> values(control.values.size(), peak.left);
    if (values.size() > 1) {
        values[1] = peak.right;
    }
    return values;
}

// Every check comes before the first change, so a refused write leaves the control as it was and
// notifies nobody. The limits on meters, mutes and volumes bind clients only; an outside change is
// stored as given, even on a meter.
mm::MMRESULT SimDriver::StoreControl(mm::UINT mixerId, mm::DWORD controlId,
                                     std::vector<mm::DWORD> values, Writer writer) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        SimControl* control =
            mixerId < mixers_.size() ? mixers_[mixerId].FindControl(controlId) : nullptr;
        if (control == nullptr) {
            return mixerId < mixers_.size() ? mm::MIXERR_INVALCONTROL : mm::MMSYSERR_INVALHANDLE;
        }
        if (writer == Writer::Client && control->IsPeak()) {
            return mm::MMSYSERR_NOTSUPPORTED;  // a meter is read, not set
        }
        if (values.size() == 1) {
            values.assign(control->values.size(), values.front());
        }
        // The empty test matters for a control without values, where sizes 0 and 0 would otherwise
        // match.
        if (values.empty() || values.size() != control->values.size()) {
            return mm::MMSYSERR_INVALPARAM;
        }
        if (writer == Writer::Client) {
            // Any non-zero mute becomes 1 before the comparison below, so a client writing 5 to a
            // control that is already 1 changes nothing and triggers no notification.
            if (control->IsMute()) {
                std::ranges::replace_if(
                    values, [](mm::DWORD v) { return v != 0; }, 1u);
            } else if (control->IsVolume() &&
                       std::ranges::any_of(values, [](mm::DWORD v) { return v > 65535; })) {
                return mm::MIXERR_INVALVALUE;
            }
        }
        // A control that follows the input shows the live peak rather than its stored values, so
        // comparing those would prove nothing, and the write counts as a change. From then on it
        // keeps the written values.
        changed = control->followsInput || values != control->values;
        control->values = std::move(values);
        control->followsInput = false;
    }
    // mutex_ is released by now: a notified client may read the control back, which locks it
    // again.
    if (changed || writer == Writer::Outside) {
        NotifyMixer(mixerId, controlId);
    }
    return mm::MMSYSERR_NOERROR;
}

mm::MMRESULT SimDriver::WriteControl(mm::UINT mixerId, mm::DWORD controlId,
                                     std::vector<mm::DWORD> values) {
    return StoreControl(mixerId, controlId, std::move(values), Writer::Client);
}

void SimDriver::NotifyMixer(mm::UINT mixerId, mm::DWORD controlId) {
    std::lock_guard lock(mixerPortsMutex_);
    for (SimMixerDevice* device : openMixers_) {
        if (device->MixerId() == mixerId) {
            device->Notify(controlId);
        }
    }
}

// The pointer is used after the lock is dropped, because the device calls back into methods that
// lock mutex_. What keeps it valid is the rule that stepping calls and closes share one thread;
// callers that only compare it with null do not depend on that.
SimWaveIn* SimDriver::OpenInput() const {
    std::lock_guard lock(mutex_);
    return input_;
}

SimWaveOut* SimDriver::OpenOutput() const {
    std::lock_guard lock(mutex_);
    return output_;
}

}  // namespace kolebnik::sim
