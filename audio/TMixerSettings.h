#pragma once
// The mixer half: the lines of one mixer device, their volume, mute and peak
// controls, and change notifications. UI thread only: no call of it is made from
// a driver callback.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/AudioTypes.h"
#include "audio/ComponentParts.h"
#include "audio/TMixDetails.h"
#include "platform/messages.h"
#include "platform/mm/mm.h"

namespace kolebnik::audio {

class TMixerSettings {
  public:
    // UI thread. Creates the hidden window, then loads the shared
    // MixerDeviceID; the views outlive the mixer.
    TMixerSettings(TSharedSettings& Shared, const TAudioEvents& Events);
    // UI thread, after the recorder has stopped. Closes the device and releases
    // the line list and the hidden window.
    ~TMixerSettings();
    TMixerSettings(const TMixerSettings&) = delete;
    TMixerSettings& operator=(const TMixerSettings&) = delete;

    // UI thread. Opens the device and lists all of its lines; an earlier device
    // is released first. True only when every line was listed.
    bool LoadMixer(std::int32_t mixerDeviceId);
    // UI thread. Releases the opened device and its list, then loads another.
    void ChangeDevice(std::int32_t mixerDeviceId);

    // UI thread. Flags is the low byte of the line's TMixDetails::Flags and is
    // delivered before the device is asked; left and right follow once the
    // volume was read, muted once the mute was read.
    bool GetLineVolume(std::uint16_t Destination, std::uint16_t Source, std::uint16_t& LeftVolume,
                       std::uint16_t& RightVolume, bool& Muted, std::uint8_t& Flags);
    // UI thread.
    bool SetLineVolume(std::uint16_t Destination, std::uint16_t Source, std::uint16_t LeftVolume,
                       std::uint16_t RightVolume, bool Mute);
    // UI thread: the device's code for the last write SetLineVolume made that
    // the device refused; 0 after one that it took.
    mm::MMRESULT LastWriteError() const { return FLastWriteError; }
    // UI thread: every line of the device was listed.
    bool MixerOpen() const { return FMixerOpen; }
    // UI thread.
    bool GetLinePeak(std::uint16_t Destination, std::uint16_t Source, std::int32_t& First,
                     std::int32_t& Second);

    // UI thread. Both fill and return the one shared name list: copy it before
    // calling either again.
    const std::vector<std::string>& DestinationNames();
    const std::vector<std::string>& SourceNames(std::uint16_t Destination);

    // UI thread. Both texts are overwritten.
    bool MixerReport(std::string& Name, std::string& Report);

  private:
    friend class TAudioPeer;  // tests: the handle, the line list and the window

    // UI thread: the procedure of FMixerWindow.
    void MixerWndProc(platform::TMessage& message);

    TSharedSettings& FShared;
    const TAudioEvents& FEvents;
    mm::HMIXER FMixerHandle = nullptr;
    std::unique_ptr<TMixDetails> FLines;
    // Set once the list is complete.
    bool FMixerOpen = false;
    platform::HWND FMixerWindow = 0;
    std::vector<std::string> FNames;
    mm::MMRESULT FLastWriteError = mm::MMSYSERR_NOERROR;

    enum class TDetailsKind { Device, Line, Mute, Volume, Peak };

    // What StoreDetails needs of a line (kinds Device, Line) or of a control
    // just read (kinds Mute, Volume, Peak).
    struct TDetailsData {
        std::uint16_t Destination = 0;
        std::string_view Name{};
        bool Speakers = false;
        mm::DWORD ControlID = 0;
        mm::DWORD Value1 = 0;
        mm::DWORD Value2 = 0;
        bool OneChannel = false;
    };

    bool ListDevice(std::int32_t mixerDeviceId);
    bool ReadLineControls(const mm::MIXERLINEA& line, bool speakers, TMixDetails*& last);
    void ReadLineControl(const mm::MIXERCONTROLA& control, const mm::MIXERLINEA& line,
                         TMixDetails*& last);
    void StoreDetails(TDetailsKind kind, TMixDetails*& last, const TDetailsData& data);
    static void PrepareDetails(mm::MIXERCONTROLDETAILS& details, mm::DWORD controlId,
                               mm::DWORD channels, mm::DWORD* values);
    mm::MMRESULT ReadControl(mm::DWORD controlId, mm::DWORD channels, mm::DWORD* values) const;
    mm::MMRESULT WriteControl(mm::DWORD controlId, mm::DWORD channels, mm::DWORD* values);
    TMixDetails* FindLine(std::uint16_t Destination, std::uint16_t Source) const;
    void AnnounceLoss(const platform::TMessage& message);
    void ReleaseDevice();
    void ReleaseLines();
};

}  // namespace kolebnik::audio
