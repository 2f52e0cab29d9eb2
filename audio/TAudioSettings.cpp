#include "audio/TAudioSettings.h"

#include <new>

namespace kolebnik::audio {
namespace {

// Process-wide, as a test's switch must reach the allocations a component makes while it is
// constructed, before anything could be handed to it.
std::atomic<int> allocationsBeforeFailure{-1};

bool allocationRefused() {
    int left = allocationsBeforeFailure.load();
    while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

template <typename T>
std::unique_ptr<T> allocateOne() {
    return std::unique_ptr<T>(allocationRefused() ? nullptr : new (std::nothrow) T{});
}

std::unique_ptr<char[]> allocateBytes(std::size_t count) {
    return std::unique_ptr<char[]>(allocationRefused() ? nullptr : new (std::nothrow) char[count]);
}

}  // namespace

TAudioSettings::TAudioSettings(TSharedSettings& Shared, const THalves& Halves)
    : FShared(Shared), FHalves(Halves) {}

TAudioSettings::~TAudioSettings() = default;

template <typename T>
void TAudioSettings::ChangeFormat(T TAudioSettings::*field, T value) {
    if (this->*field == value || FDeviceOpen) {
        return;
    }
    // Stored before the rebuild, because AllocBuffers reads the fields to size the ring.
    this->*field = value;
    FreeBuffers();
    AllocBuffers();
}

template <typename T>
void TAudioSettings::ChangeFormatOfBoth(T TAudioSettings::*field, T value) {
    FHalves.Rings.Player->ChangeFormat(field, value);
    FHalves.Rings.Recorder->ChangeFormat(field, value);
}

template <typename T>
void TAudioSettings::ChangeCoupledFormat(T TAudioSettings::*field, T value) {
    if (FShared.SeparateCtrls()) {
        ChangeFormat(field, value);
    } else {
        ChangeFormatOfBoth(field, value);
    }
}

void TAudioSettings::FailAllocationAfter(int successes) {
    allocationsBeforeFailure = successes;
}

mm::WAVEFORMATEX TAudioSettings::FormatRecord() const {
    mm::WAVEFORMATEX format{};
    format.wFormatTag = mm::WAVE_FORMAT_PCM;
    format.nChannels = FChannels == TChannels::Stereo ? 2 : 1;
    format.nSamplesPerSec = FSampleRate;
    // Bytes per frame: stereo at 16 bits gives 2 * 2 = 4, and 11025 frames per second then make
    // 44100 bytes per second.
    format.nBlockAlign = static_cast<mm::WORD>(FBitsPerSample == TBPS::_16 ? format.nChannels * 2
                                                                           : format.nChannels);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.wBitsPerSample = FBitsPerSample == TBPS::_16 ? 16 : 8;
    format.cbSize = 0;
    return format;
}

bool TAudioSettings::AllocBuffers() {
    FRingSerial = FShared.NextRingSerial();
    FWaveFormat = allocateOne<mm::WAVEFORMATEX>();
    if (!FWaveFormat) {
        FShared.SetErrorMsg("Not enough memory to allocate WaveFormat");
        return false;
    }
    *FWaveFormat = FormatRecord();
    // 16 bits wide on purpose: 20000 stereo 16-bit frames give 14464 bytes.
    FBufferSize = static_cast<std::uint16_t>(FNoSamples * FWaveFormat->nBlockAlign);
    for (std::size_t i = 0; i < FHeaders.size(); ++i) {
        FHeaders[i] = allocateOne<mm::WAVEHDR>();
        if (!FHeaders[i]) {
            FShared.SetErrorMsg("Not enough memory to allocate WaveHeader");
            return false;
        }
        FBuffers[i] = allocateBytes(FBufferSize);
        FHalfBuffers[i] = FBuffers[i] ? allocateBytes(FBufferSize / 2) : nullptr;
        if (!FBuffers[i] || !FHalfBuffers[i]) {
            FShared.SetErrorMsg("Not enough memory to allocate Wave Buffer");
            return false;
        }
        FHeaders[i]->lpData = FBuffers[i].get();
    }
    return true;
}

void TAudioSettings::FreeBuffers() {
    // AllocBuffers makes the format before the slots, so a missing format stands for an empty ring
    // here.
    if (!FWaveFormat) {
        return;
    }
    FWaveFormat.reset();
    for (std::size_t i = 0; i < FHeaders.size(); ++i) {
        FBuffers[i].reset();
        FHalfBuffers[i].reset();
        FHeaders[i].reset();
    }
}

void TAudioSettings::ReallocateUnlessOpen() {
    if (FDeviceOpen) {
        return;
    }
    FreeBuffers();
    AllocBuffers();
}

bool TAudioSettings::RingComplete() const {
    if (!FWaveFormat) {
        return false;
    }
    for (std::size_t i = 0; i < FHeaders.size(); ++i) {
        if (!FHeaders[i] || !FBuffers[i] || !FHalfBuffers[i]) {
            return false;
        }
    }
    return true;
}

// Clears what earlier use left in the headers and sets the length, which AllocBuffers leaves at 0.
// Slots without a header are skipped, so an incomplete ring is accepted.
void TAudioSettings::ResetHeaders() {
    for (std::size_t i = 0; i < FHeaders.size(); ++i) {
        if (FHeaders[i]) {
            *FHeaders[i] = mm::WAVEHDR{};
            FHeaders[i]->lpData = FBuffers[i].get();
            FHeaders[i]->dwBufferLength = FBufferSize;
        }
    }
}

void TAudioSettings::SetChannels(TChannels value) {
    ChangeCoupledFormat(&TAudioSettings::FChannels, value);
    FHalves.Rings.Recorder->ChannelsSet();
}

void TAudioSettings::SetBitsPerSample(TBPS value) {
    ChangeCoupledFormat(&TAudioSettings::FBitsPerSample, value);
}

void TAudioSettings::SetSampleRate(std::uint32_t value) {
    ChangeCoupledFormat(&TAudioSettings::FSampleRate, value);
}

void TAudioSettings::ChangeNoSamplesOfBoth(std::uint16_t value) {
    ChangeFormatOfBoth(&TAudioSettings::FNoSamples, value);
}

void TAudioSettings::SetDriverError(const std::string& message, const char* driverText) {
    if (driverText[0] == '\0') {
        FShared.SetErrorMsg(message);
        return;
    }
    // Most messages end in ": " already; one blank stands before the driver's words.
    FShared.SetErrorMsg(message.ends_with(' ') ? message + driverText : message + " " + driverText);
}

}  // namespace kolebnik::audio
