#include "measure/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace kolebnik {

namespace {

constexpr int kSignificantDigits = 18;

// A magnitude as its first 18 significant decimal digits d0 d1 ... d17 and the power of ten
// of d0: the value is d0.d1...d17 x 10^Exponent.
struct TDecimal {
    std::string Digits;
    std::int64_t Exponent = 0;
};

// std::to_chars is exact and never looks at the locale, unlike the printf family.
TDecimal SignificantDigits(double Magnitude) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, Magnitude,
                                   std::chars_format::scientific, kSignificantDigits - 1)
                         .ptr;
    const std::string_view written(text, static_cast<std::size_t>(end - text));
    const std::size_t e = written.find('e');
    TDecimal decimal;
    decimal.Digits.push_back(written[0]);
    decimal.Digits.append(written.substr(2, e - 2));
    int exponent = 0;
    std::from_chars(written.data() + e + 2, end, exponent);
    decimal.Exponent = written[e + 1] == '-' ? -exponent : exponent;
    return decimal;
}

void IncrementDecimalString(std::string& Digits) {
    for (auto digit = Digits.rbegin(); digit != Digits.rend(); ++digit) {
        if (*digit != '9') {
            ++*digit;
            return;
        }
        *digit = '0';
    }
    Digits.insert(Digits.begin(), '1');
}

// The digits of the magnitude x 10^Decimals rounded to an integer, half away from zero.
std::string ScaledRoundedDigits(const TDecimal& Magnitude, std::int64_t Decimals) {
    // How many of the significant digits lie at or above the last kept position.
    const std::int64_t kept = Magnitude.Exponent + Decimals + 1;
    const std::int64_t available = kSignificantDigits;
    std::string digits = "0";
    if (kept > 0) {
        digits = Magnitude.Digits.substr(0, static_cast<std::size_t>(std::min(kept, available)));
        digits.append(static_cast<std::size_t>(std::max<std::int64_t>(kept - available, 0)), '0');
    }
    // Digits past the 18th count as zeros and never round up.
    const bool roundingDigitKnown = kept >= 0 && kept < available;
    if (roundingDigitKnown && Magnitude.Digits[static_cast<std::size_t>(kept)] >= '5') {
        IncrementDecimalString(digits);
    }
    return digits;
}

std::string PadLeft(std::string Text, std::int64_t Width, char Fill) {
    if (Width > static_cast<std::int64_t>(Text.size())) {
        Text.insert(0, static_cast<std::size_t>(Width) - Text.size(), Fill);
    }
    return Text;
}

}  // namespace

std::string RealToStr(double Value, int Width, int Decimals) {
    if (!std::isfinite(Value)) {
        char text[16];
        const auto end = std::to_chars(text, text + sizeof text, Value).ptr;
        return PadLeft(std::string(text, end), Width, ' ');
    }
    const std::int64_t decimals = std::max(Decimals, 0);
    std::string digits = ScaledRoundedDigits(SignificantDigits(std::fabs(Value)), decimals);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    const bool zero = digits == "0";
    digits = PadLeft(std::move(digits), decimals + 1, '0');
    if (decimals > 0) {
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    // A result that rounds to zero reads "0.00", not "-0.00".
    if (std::signbit(Value) && !zero) {
        digits.insert(0, 1, '-');
    }
    return PadLeft(std::move(digits), Width, ' ');
}

std::string IntToStrPad(std::int32_t Value, int Width) {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, Value).ptr;
    // The leading blanks are the only blanks, so zero-filling them is padding with '0'.
    return PadLeft(std::string(text, end), std::abs(static_cast<std::int64_t>(Width)),
                   Width < 0 ? '0' : ' ');
}

std::int32_t RoundHalfEven(double Value) {
    using Limits = std::numeric_limits<std::int32_t>;
    if (std::isnan(Value)) {
        return 0;
    }
    if (Value <= Limits::min()) {
        return Limits::min();
    }
    if (Value >= Limits::max()) {
        return Limits::max();
    }
    const double below = std::floor(Value);
    const double fraction = Value - below;  // exact for every double
    const bool belowIsOdd = std::fmod(below, 2.0) != 0.0;
    const bool up = fraction > 0.5 || (fraction == 0.5 && belowIsOdd);
    return static_cast<std::int32_t>(up ? below + 1.0 : below);
}

}  // namespace kolebnik
