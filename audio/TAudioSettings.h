#pragma once
// The PCM format of one half of the component and its ring of four wave
// headers with their buffers. All operations: UI thread, never from a driver
// callback; a ring is released or re-allocated only while its device is closed.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"
#include "audio/ComponentParts.h"
#include "platform/mm/mm.h"

namespace kolebnik::audio {

class TAudioSettings {
  public:
    static constexpr int RingSize = 4;

    // UI thread. Both views outlive the object.
    TAudioSettings(TSharedSettings& Shared, const THalves& Halves);
    virtual ~TAudioSettings();
    TAudioSettings(const TAudioSettings&) = delete;
    TAudioSettings& operator=(const TAudioSettings&) = delete;

    bool AllocBuffers();
    void FreeBuffers();
    void ResetHeaders();
    // FreeBuffers then AllocBuffers, unless the device is open: a ring held by
    // an open device is never re-allocated, so an open device keeps its format.
    void ReallocateUnlessOpen();
    // All four headers and buffers exist (a failed AllocBuffers can leave
    // the ring incomplete).
    bool RingComplete() const;
    // The wave format record for the current settings, as AllocBuffers fills it.
    mm::WAVEFORMATEX FormatRecord() const;

    TChannels Channels() const { return FChannels; }
    void SetChannels(TChannels value);
    TBPS BitsPerSample() const { return FBitsPerSample; }
    void SetBitsPerSample(TBPS value);
    std::uint32_t SampleRate() const { return FSampleRate; }
    void SetSampleRate(std::uint32_t value);
    std::uint16_t NoSamples() const { return FNoSamples; }

    // Read-only views for the owner and the tests.
    bool DeviceOpen() const { return FDeviceOpen; }
    std::uint16_t BufferSize() const { return FBufferSize; }
    const mm::WAVEFORMATEX* WaveFormat() const { return FWaveFormat.get(); }
    // Rises with every AllocBuffers of either half: tells when, and in which
    // order, rings were re-allocated (a freed buffer's address may be reused).
    std::uint64_t RingSerial() const { return FRingSerial; }

    // Tests only: the next `successes` allocations of AllocBuffers succeed and
    // the one after fails as if memory had run out; -1 switches it off.
    static void FailAllocationAfter(int successes);

  protected:
    // The array position of a ring index, which runs from 0 to RingSize - 1.
    static std::size_t Slot(std::int32_t index) { return static_cast<std::size_t>(index); }
    // SetNoSamples of the recorder: both objects, the player first, whatever
    // SeparateCtrls says.
    void ChangeNoSamplesOfBoth(std::uint16_t value);
    // Called on the recorder's ring after either half's Channels was set.
    virtual void ChannelsSet() {}
    // ErrorMsg becomes the message, followed by the driver's text when there
    // is one, one blank between them.
    void SetDriverError(const std::string& message, const char* driverText);

    TSharedSettings& FShared;
    const THalves& FHalves;
    std::array<std::unique_ptr<mm::WAVEHDR>, RingSize> FHeaders;
    std::array<std::unique_ptr<char[]>, RingSize> FBuffers;
    std::array<std::unique_ptr<char[]>, RingSize> FHalfBuffers;
    // Shared with the player's driver callback: each read and written whole.
    std::atomic<std::int32_t> FHeadIndex{0};
    std::atomic<std::int32_t> FTailIndex{0};
    std::atomic<std::int32_t> FQueued{0};
    bool FDeviceOpen = false;
    TChannels FChannels = TChannels::Mono;
    TBPS FBitsPerSample = TBPS::_8;
    // At its full width: a file of 96 kHz plays at 96 kHz.
    std::uint32_t FSampleRate = 11025;
    std::uint16_t FNoSamples = 8192;
    std::unique_ptr<mm::WAVEFORMATEX> FWaveFormat;
    std::uint16_t FBufferSize = 0;
    // Set by the driver's open notification, cleared by its close notification.
    std::atomic<bool> FActive{false};

  private:
    friend class TAudioPeer;  // tests: the ring and the callback's state

    // Stores value in this object and re-allocates its ring if the value
    // differs and the device is closed.
    template <typename T>
    void ChangeFormat(T TAudioSettings::*field, T value);
    // Both halves, the player first, so that both end on the value whichever
    // of them received it.
    template <typename T>
    void ChangeFormatOfBoth(T TAudioSettings::*field, T value);
    template <typename T>
    void ChangeCoupledFormat(T TAudioSettings::*field, T value);

    std::uint64_t FRingSerial = 0;
};

}  // namespace kolebnik::audio
