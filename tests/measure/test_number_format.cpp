#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "measure/NumberFormat.h"

namespace kolebnik {
namespace {

struct RealCase {
    double value;
    int width;
    int decimals;
    const char* text;
};

TEST(RealToStr, FormatsFixedPointPaddedToWidth) {
    const RealCase cases[] = {
        {1000.0, 5, 2, "1000.00"},  // longer than the width: not cut
        {1000.0, 5, 0, " 1000"},
        {24.0, 5, 1, " 24.0"},
        {5.1, 5, 1, "  5.1"},
        {0.4068, 5, 2, " 0.41"},
        {0.4068, 5, 1, "  0.4"},
        {0.4068, 5, 0, "    0"},
        {0.0, 0, 2, "0.00"},
        {0.75, 0, 0, "1"},
        {0.003, 1, 2, "0.00"},
        {999.996, 0, 2, "1000.00"},  // the carry adds a digit
        {9.96, 3, 1, "10.0"},
        {12345678.9, 3, 1, "12345678.9"},
        {1e20, 0, 0, "100000000000000000000"},
        {1e-300, 0, 2, "0.00"},
        {0.5, 0, 0, "1"},
        {0.4, 0, 0, "0"},
        {22000.0, 5, 2, "22000.00"},
        {1.0, 5, -1, "    1"},  // negative decimals count as none
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RealToStr(c.value, c.width, c.decimals), c.text)
            << c.value << " width " << c.width << " decimals " << c.decimals;
    }
}

// The decision on a half is taken on the first 18 significant digits of the stored double,
// not on its exact binary value and not by the library's binary rounding.
TEST(RealToStr, RoundsHalvesAwayFromZeroOnEighteenDigits) {
    // The comments give the stored double's first 18 significant digits.
    const RealCase cases[] = {
        {0.125, 0, 2, "0.13"},  // exact half
        {0.375, 0, 2, "0.38"},
        {2.5, 0, 0, "3"},
        {3.5, 0, 0, "4"},
        {0.5, 0, 0, "1"},
        {1.25, 0, 1, "1.3"},
        {0.05, 0, 1, "0.1"},                   // 5.00000000000000028e-2
        {0.005, 0, 2, "0.01"},                 // 5.00000000000000010e-3
        {8.345, 0, 2, "8.35"},                 // 8.34500000000000064
        {0.15, 0, 1, "0.1"},                   // 1.49999999999999994e-1
        {1.45, 0, 1, "1.4"},                   // 1.44999999999999996, a half only in 17 digits
        {10.35, 0, 1, "10.3"},                 // 10.3499999999999996
        {2.675, 0, 2, "2.67"},                 // 2.67499999999999982
        {1.005, 0, 2, "1.00"},                 // 1.00499999999999989
        {0.045, 0, 2, "0.04"},                 // 4.49999999999999983e-2
        {0.004999999999999998, 0, 2, "0.00"},  // 4.99999999999999837e-3
        // Stored just below the half (1000.00499999999999545...), but its 18 digits are
        // 1000.00500000000000: a half, so away from zero.
        {1000.005, 0, 2, "1000.01"},
        {1000.255, 0, 2, "1000.26"},  // 1000.25499999999999545...
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RealToStr(c.value, c.width, c.decimals), c.text)
            << c.value << " decimals " << c.decimals;
    }
}

TEST(RealToStr, NegativeValuesCarryTheSignUnlessTheyRoundToZero) {
    const RealCase cases[] = {
        {-0.125, 0, 2, "-0.13"},  // away from zero on the magnitude
        {-2.5, 0, 0, "-3"},      {-2.675, 0, 2, "-2.67"}, {-1000.0, 8, 2, "-1000.00"},
        {-5.0, 5, 1, " -5.0"},   {-0.001, 0, 2, "0.00"},  {-0.001, 5, 0, "    0"},
        {-0.0, 4, 1, " 0.0"},    {-0.005, 0, 2, "-0.01"},  // 5.00000000000000010e-3
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RealToStr(c.value, c.width, c.decimals), c.text)
            << c.value << " width " << c.width << " decimals " << c.decimals;
    }
}

TEST(RealToStr, NonFiniteValuesGiveAWordInsteadOfGarbage) {
    EXPECT_EQ(RealToStr(std::numeric_limits<double>::infinity(), 5, 2), "  inf");
    EXPECT_EQ(RealToStr(-std::numeric_limits<double>::infinity(), 0, 2), "-inf");
    EXPECT_EQ(RealToStr(std::numeric_limits<double>::quiet_NaN(), 0, 2), "nan");
}

// Restores the numeric locale a test has switched.
class NumericLocale {
  public:
    NumericLocale() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {}
    ~NumericLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    bool SwitchToCommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "ru_RU.utf8",
                                 "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                return true;
            }
        }
        return false;
    }

  private:
    std::string saved_;
};

TEST(RealToStr, UsesThePointWhateverTheLocale) {
    NumericLocale locale;
    ASSERT_TRUE(locale.SwitchToCommaLocale())
        << "no locale with a decimal comma: scripts/install-deps.sh test makes de_DE.UTF-8";
    EXPECT_EQ(RealToStr(1000.0, 5, 2), "1000.00");
    EXPECT_EQ(RealToStr(2.675, 0, 2), "2.67");
    EXPECT_EQ(RealToStr(0.125, 0, 2), "0.13");
    EXPECT_EQ(IntToStrPad(-1200000, 0), "-1200000");
}

TEST(IntToStrPad, RightAlignsAndZeroFillsForNegativeWidth) {
    struct Case {
        std::int32_t value;
        int width;
        const char* text;
    };
    const Case cases[] = {
        {37, 5, "   37"},
        {-1200, 8, "   -1200"},
        {37, -5, "00037"},
        {0, 1, "0"},
        {0, -3, "000"},
        {123456, 3, "123456"},  // longer than the width: not cut
        {123456, -3, "123456"},
        {-120, 8, "    -120"},
        {18001, 5, "18001"},
        {-37, -5, "00-37"},  // only the leading blanks turn to zeros
        {std::numeric_limits<std::int32_t>::min(), 12, " -2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntToStrPad(c.value, c.width), c.text) << c.value << " width " << c.width;
    }
}

TEST(RoundHalfEven, RoundsToNearestAndHalvesToEven) {
    struct Case {
        double value;
        std::int32_t rounded;
    };
    const Case cases[] = {
        {0.5, 0},           {1.5, 2},
        {2.5, 2},           {-0.5, 0},
        {-1.5, -2},         {-2.5, -2},
        {129.5, 130},       {130.5, 130},
        {44.5, 44},         {0.49999999999999994, 0},
        {2.4, 2},           {2.6, 3},
        {-2.6, -3},         {95.0, 95},
        {1e12, 2147483647}, {-1e12, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
    }
    EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace kolebnik
