#pragma once

#include <cstdint>
#include <string>

namespace kolebnik {

// A colour as the display controls take it, free of any toolkit type.
struct TColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(TColor, TColor) = default;
};

// The period indicator while it flashes.
inline constexpr TColor clAqua{0, 255, 255};
// The indicator at rest: the face colour of a standard light theme.
inline constexpr TColor clBtnFace{240, 240, 240};

// Where the counter shows a result: the logarithmic bar, the readout, the period indicator and
// the timer that ends its flash. The counter calls the four operations on the capture thread,
// in this order, once per result; an implementation hands each call to the UI thread keeping
// that order, and must not wait for the UI thread to carry it out, since a stop on the UI
// thread may be waiting for the capture thread.
class FrequencyDisplay {
  public:
    virtual ~FrequencyDisplay() = default;

    // Position is the rounded bar value and may lie outside the bar's range 0..100 (silence
    // gives 130): the bar clamps it. A Qt progress bar ignores an out-of-range value instead
    // of clamping it, so clamp before handing it on.
    virtual void SetBarPosition(int Position) = 0;
    virtual void SetReadoutText(const std::string& Text) = 0;
    virtual void SetIndicatorColor(TColor Color) = 0;
    // Enabling the timer while it is still enabled does not restart it.
    virtual void EnableFlashTimer() = 0;
};

}  // namespace kolebnik
