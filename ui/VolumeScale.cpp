#include "ui/VolumeScale.h"

#include <algorithm>

namespace kolebnik::ui {
namespace {

using TWide = unsigned __int128;

constexpr std::uint32_t kFullVolume = 65535;
constexpr int kSignificandBits = 64;

constexpr int BitLength(TWide x) {
    int bits = 0;
    for (; x != 0; x >>= 1) {
        ++bits;
    }
    return bits;
}

// x / divisor to the nearest integer, halves to the even neighbour.
constexpr TWide DivideRoundingHalfEven(TWide x, TWide divisor) {
    TWide quotient = x / divisor;
    const TWide twiceRest = 2 * (x % divisor);
    if (twiceRest > divisor || (twiceRest == divisor && (quotient & 1) != 0)) {
        ++quotient;
    }
    return quotient;
}

// The step of 655.35 per position in floating point with a 64-bit significand:
// kStep x 2^kStepExponent, which lies a little below 655.35.
constexpr int kStepExponent = -54;
constexpr TWide kStep = DivideRoundingHalfEven(TWide{kFullVolume} << -kStepExponent, 100);
static_assert(BitLength(kStep) == kSignificandBits);

}  // namespace

int VolumePosition(std::uint16_t Value) {
    const std::uint32_t scaled = (kFullVolume - Value) * kVolumeBarSteps;
    const std::uint32_t whole = scaled / kFullVolume;
    const std::uint32_t rest = scaled % kFullVolume;
    return static_cast<int>(whole + (2 * rest > kFullVolume ? 1 : 0));
}

// The value is the product of that step and the steps below the top, formed in the same
// floating point (rounded to 64 significant bits, halves to even) and then rounded to the
// nearest integer, halves to even. Only at the five half-way positions does the step's small
// deficit decide: the listed values. The arithmetic is done here in integers, so the values
// are the same on every processor; a double product would give 58982 at 10 and 32768 at 50.
std::uint16_t VolumeValue(int Position) {
    const int steps = kVolumeBarSteps - std::clamp(Position, 0, kVolumeBarSteps);
    TWide product = kStep * static_cast<unsigned>(steps);
    int exponent = kStepExponent;
    if (const int excess = BitLength(product) - kSignificandBits; excess > 0) {
        product = DivideRoundingHalfEven(product, TWide{1} << excess);
        exponent += excess;
        // A carry into one more bit leaves a 0 in the bit dropped now.
        if (BitLength(product) > kSignificandBits) {
            product >>= 1;
            ++exponent;
        }
    }
    return static_cast<std::uint16_t>(DivideRoundingHalfEven(product, TWide{1} << -exponent));
}

}  // namespace kolebnik::ui
