#pragma once
// One ALSA simple-mixer element seen in one direction (playback or capture):
// its capabilities, and its volume and switch in the mixer's terms. Only the
// first two channels are used (front left and right, or mono).

#include <alsa/asoundlib.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/alsa/AlsaCall.h"
#include "platform/mm/mm.h"

namespace kolebnik::alsa {

enum class Direction { Playback, Capture };

struct ElementOperations;

// Names a simple element; it is looked up again for each access, so an
// element that went away is missed instead of touched.
struct ElementKey {
    std::string name;
    unsigned index = 0;
};

// What the line layout needs to know of an element in one direction.
struct ElementFacts {
    bool volume = false;
    bool mute = false;  // the element has a switch
    // 1 for a mono element and for one whose channels share a single volume,
    // else 2.
    mm::DWORD channels = 2;
    // The raw volume range's steps, at most 65535.
    mm::DWORD volumeSteps = 0;

    bool Present() const { return volume || mute; }
};

struct ElementInfo {
    ElementKey key;
    std::string name;  // as AlsaMixerElement::Name gives it
    ElementFacts playback;
    ElementFacts capture;
};

// Every element of a loaded mixer, in the mixer's order.
std::vector<ElementInfo> DescribeElements(AlsaFailures& failures, snd_mixer_t* mixer,
                                          std::string_view device);

// Not thread-safe: the caller serialises the calls on one snd_mixer handle.
class AlsaMixerElement {
  public:
    // device names the ALSA control device in failure texts, which go to
    // `failures`; both must outlive the element.
    AlsaMixerElement(AlsaFailures& failures, snd_mixer_elem_t* element, Direction direction,
                     std::string_view device);

    // With the index when there are several of that name ("Mic 1").
    std::string Name() const;
    ElementFacts Facts() const;

    // values.size() is 1 or 2: one value reads the first channel; writing one
    // value sets every channel alike.
    mm::MMRESULT ReadVolume(std::span<mm::DWORD> values) const;
    mm::MMRESULT WriteVolume(std::span<const mm::DWORD> values);
    // A value is 1 when the channel is muted (its switch is off).
    mm::MMRESULT ReadMute(std::span<mm::DWORD> values) const;
    mm::MMRESULT WriteMute(std::span<const mm::DWORD> values);

  private:
    bool HasVolume() const;
    mm::MMRESULT Result(int err, const char* doing) const;
    mm::MMRESULT Range(long& min, long& max) const;

    AlsaFailures& failures_;
    snd_mixer_elem_t* element_;
    const ElementOperations* ops_;
    std::string_view device_;
};

}  // namespace kolebnik::alsa
