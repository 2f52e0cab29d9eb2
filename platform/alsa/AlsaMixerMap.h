#pragma once
// How a mixer device's simple elements appear as destinations, lines and
// controls. Destination 0 "Playback" gathers the playback elements: its own
// line is "Master" (else the first of them), its sources the others.
// Destination 1 "Recording" does the same with the capture elements around
// "Capture", and its own line carries the peak meter of the last captured
// block. A device without any element has no destination.
//
// Line IDs are the lines' positions in Lines(); control IDs count from 1 in
// the same order, so both stay small and the same for the same elements.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/alsa/AlsaMixerElement.h"
#include "platform/mm/mm.h"

namespace kolebnik::alsa {

enum class ControlKind { Volume, Mute, Peak };

struct MixerControlEntry {
    mm::DWORD id = 0;
    ControlKind kind = ControlKind::Volume;
};

struct MixerLineEntry {
    mm::DWORD id = 0;
    mm::DWORD destination = 0;
    // Empty for the destination's own line.
    std::optional<mm::DWORD> source;
    mm::DWORD componentType = 0;
    std::string name;
    // What the controls are named after: the element, or the line itself.
    std::string label;
    // Empty for a destination without an element of its direction.
    std::optional<ElementKey> element;
    Direction direction = Direction::Playback;
    mm::DWORD channels = 2;
    mm::DWORD volumeSteps = 0;
    // Sources of a destination; 0 on a source line.
    mm::DWORD connections = 0;
    std::vector<MixerControlEntry> controls;
};

class AlsaMixerMap {
  public:
    AlsaMixerMap() = default;
    // From a device's elements, in the device's order.
    explicit AlsaMixerMap(const std::vector<ElementInfo>& elements);

    mm::DWORD DestinationCount() const { return destinations_; }
    // nullptr when there is no such line or control.
    const MixerLineEntry* Destination(mm::DWORD destination) const;
    const MixerLineEntry* Source(mm::DWORD destination, mm::DWORD source) const;
    const MixerLineEntry* Line(mm::DWORD lineId) const;
    struct ControlPlace {
        const MixerLineEntry* line = nullptr;
        const MixerControlEntry* control = nullptr;
    };
    ControlPlace Control(mm::DWORD controlId) const;
    const std::vector<MixerLineEntry>& Lines() const { return lines_; }

  private:
    void AddDestination(mm::DWORD componentType, const char* name, Direction direction,
                        const std::vector<ElementInfo>& elements, const char* ownElement);
    void AddLine(mm::DWORD destination, std::optional<mm::DWORD> source, Direction direction,
                 const ElementInfo* element);

    std::vector<MixerLineEntry> lines_;
    mm::DWORD destinations_ = 0;
    mm::DWORD nextControlId_ = 1;
};

// Copies text into a fixed name field of a mixer structure, cut to fit and
// always terminated.
template <std::size_t N>
void CopyName(char (&field)[N], std::string_view text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    std::fill(field + length, field + N, '\0');
}

}  // namespace kolebnik::alsa
