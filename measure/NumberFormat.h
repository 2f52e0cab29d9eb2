#pragma once

#include <cstdint>
#include <string>

namespace kolebnik {

// Value in fixed-point notation with Decimals digits after the point (none and no point for 0),
// padded with blanks on the left to Width characters; a longer text is not cut. Halves round
// away from zero, judged on the value's first 18 significant decimal digits, so 2.675 (stored
// as 2.67499999999999982...) gives "2.67" while 0.125 gives "0.13". The point is the separator
// whatever the locale. A value that rounds to zero carries no minus sign. A negative Decimals
// counts as 0; a non-finite Value gives "nan", "inf" or "-inf". Any thread.
std::string RealToStr(double Value, int Width, int Decimals);

// Value in decimal, right-aligned with blanks to |Width| characters (a longer text is not cut);
// a negative Width then turns every one of those leading blanks into '0', so (37, -5) gives
// "00037" and (-37, -5) gives "00-37". Any thread.
std::string IntToStrPad(std::int32_t Value, int Width);

// Value rounded to the nearest integer, halves to the even neighbour, independent of the
// floating-point rounding mode. Values beyond the 32-bit range give its nearest end; NaN gives 0.
// Any thread.
std::int32_t RoundHalfEven(double Value);

}  // namespace kolebnik
