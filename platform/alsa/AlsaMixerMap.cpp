/*
 * Lays a device's elements out as mixer lines and controls, numbering them as it goes. The
 * constructor builds the playback destination and then the recording one; each puts its own line
 * first and its sources after it. All lines go through AddLine, which takes the next line position
 * and control IDs, so the order of these calls decides every ID. After construction the lookups
 * only read, and the pointers they return stay good while the map is neither destroyed nor
 * assigned to.
 */
#include "platform/alsa/AlsaMixerMap.h"

#include <algorithm>

namespace kolebnik::alsa {

namespace {

const ElementFacts& FactsOf(const ElementInfo& element, Direction direction) {
    return direction == Direction::Playback ? element.playback : element.capture;
}

}  // namespace

AlsaMixerMap::AlsaMixerMap(const std::vector<ElementInfo>& elements) {
    const bool any = std::any_of(elements.begin(), elements.end(), [](const ElementInfo& element) {
        return element.playback.Present() || element.capture.Present();
    });
    // Without a usable element the map stays empty: no lines, a destination count of 0, and
    // lookups that find nothing.
    if (!any) {
        return;
    }
    // Both destinations are listed even when one direction has no element, so
    // that destination 1 is always the recording side.
    AddDestination(mm::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Playback", Direction::Playback,
                   elements, "Master");
    AddDestination(mm::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", Direction::Capture,
                   elements, "Capture");
}

void AlsaMixerMap::AddDestination(mm::DWORD componentType, const char* name, Direction direction,
                                  const std::vector<ElementInfo>& elements,
                                  const char* ownElement) {
    std::vector<const ElementInfo*> members;
    for (const auto& element : elements) {
        if (FactsOf(element, direction).Present()) {
            members.push_back(&element);
        }
    }
    auto own =
        std::find_if(members.begin(), members.end(), [ownElement](const ElementInfo* element) {
            return element->key.name == ownElement && element->key.index == 0;
        });
    if (own == members.end() && !members.empty()) {
        own = members.begin();
    }
    const mm::DWORD destination = destinations_++;
    AddLine(destination, std::nullopt, direction, own == members.end() ? nullptr : *own);
    // Kept as an index, because the AddLine calls for the sources may reallocate lines_ and would
    // leave a reference dangling.
    const std::size_t ownLine = lines_.size() - 1;
    lines_[ownLine].componentType = componentType;
    lines_[ownLine].name = name;
    if (!lines_[ownLine].element) {
        lines_[ownLine].label = name;
    }
    if (direction == Direction::Capture) {
        // Added before the sources, so that control IDs keep rising in line order.
        lines_[ownLine].controls.push_back({nextControlId_++, ControlKind::Peak});
    }
    mm::DWORD source = 0;
    for (auto it = members.begin(); it != members.end(); ++it) {
        // With no members the loop does not run, so own is never compared or dereferenced as an
        // element.
        if (it != own) {
            AddLine(destination, source++, direction, *it);
        }
    }
    lines_[ownLine].connections = source;
}

void AlsaMixerMap::AddLine(mm::DWORD destination, std::optional<mm::DWORD> source,
                           Direction direction, const ElementInfo* element) {
    MixerLineEntry line;
    line.id = static_cast<mm::DWORD>(lines_.size());
    line.destination = destination;
    line.source = source;
    line.componentType = mm::MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
    line.direction = direction;
    if (element != nullptr) {
        const ElementFacts& facts = FactsOf(*element, direction);
        line.element = element->key;
        line.name = line.label = element->name;
        line.channels = facts.channels;
        line.volumeSteps = facts.volumeSteps;
        if (facts.volume) {
            line.controls.push_back({nextControlId_++, ControlKind::Volume});
        }
        if (facts.mute) {
            line.controls.push_back({nextControlId_++, ControlKind::Mute});
        }
    }
    lines_.push_back(std::move(line));
}

const MixerLineEntry* AlsaMixerMap::Destination(mm::DWORD destination) const {
    const auto it =
        std::find_if(lines_.begin(), lines_.end(), [destination](const MixerLineEntry& line) {
            return line.destination == destination && !line.source;
        });
    return it == lines_.end() ? nullptr : &*it;
}

const MixerLineEntry* AlsaMixerMap::Source(mm::DWORD destination, mm::DWORD source) const {
    const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const MixerLineEntry& line) {
        // An empty source never equals a number, so the destination's own line is not found here.
        return line.destination == destination && line.source == source;
    });
    return it == lines_.end() ? nullptr : &*it;
}

const MixerLineEntry* AlsaMixerMap::Line(mm::DWORD lineId) const {
    return lineId < lines_.size() ? &lines_[lineId] : nullptr;
}

AlsaMixerMap::ControlPlace AlsaMixerMap::Control(mm::DWORD controlId) const {
    for (const auto& line : lines_) {
        for (const auto& control : line.controls) {
            if (control.id == controlId) {
                return {&line, &control};
            }
        }
    }
    // Both pointers are null; ID 0 always ends here, as IDs start at 1.
    return {};
}

}  // namespace kolebnik::alsa
