#pragma once
// One node of the mixer's line list: the device itself (the head) or one line
// of it, with the IDs of the line's volume, mute and peak-meter controls.

#include <cstdint>
#include <memory>
#include <string>

namespace kolebnik::audio {

// Stands for "no line" in a line address and "no control" in an ID field.
inline constexpr std::uint16_t NoLine = 65535;
inline constexpr std::uint32_t NoControl = 65535;

// Bits of TMixDetails::Flags.
inline constexpr std::uint16_t MixFlagNoMute = 128;
inline constexpr std::uint16_t MixFlagOneChannel = 64;

struct TMixDetails {
    std::uint16_t Destination = NoLine;
    // 0 is the destination's own line, 1.. its sources in device order.
    std::uint16_t Source = NoLine;
    std::string Name;
    std::uint32_t VolumeID = NoControl;
    std::uint32_t MuteID = NoControl;
    std::uint32_t PeakID = NoControl;
    // Left, Right and Muted are what the device held while the list was built;
    // reads always ask the device again.
    std::uint16_t Left = 0;
    std::uint16_t Right = 0;
    std::uint16_t PeakChannels = 0;
    std::uint16_t Flags = 0;
    bool Muted = false;
    bool Mono = false;
    bool Speakers = false;
    bool HasControls = false;
    std::unique_ptr<TMixDetails> Next;
};

}  // namespace kolebnik::audio
