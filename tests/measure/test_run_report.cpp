/*
 * Pins the exact text of the run report, for the clock correction line and the summary lines, and
 * the rule that picks the number of decimals from an uncertainty. The inputs are filled in by
 * hand, so only rounding, signs and the choice of lines are tested, not the statistics behind
 * them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure/RunReport.h"

namespace kolebnik::measure {
namespace {

TEST(RunReport, ClockCorrectionLineHasSignUncertaintyAndReference) {
    struct Case {
        TClockCorrection correction;
        int seconds;
        double reference;
        const char* line;
    };
    // The correction itself rounds to nearest, and one that rounds to zero prints as +0.000, never
    // with a minus. The reference drops trailing zeros.
    const Case cases[] = {
        {{37.0, 0.004}, 30, 1000.0, "clock correction: +37.000 ppm ±0.004 ppm (30 s of 1000 Hz)"},
        // The uncertainty rounds up, never down.
        {{-12.3456, 0.0123},
         60,
         4567.8,
         "clock correction: -12.346 ppm ±0.013 ppm (60 s of 4567.8 Hz)"},
        {{-0.0002, 0.5}, 5, 512.125, "clock correction: +0.000 ppm ±0.500 ppm (5 s of 512.125 Hz)"},
        // An uncertainty below a thousandth of a ppm gets the digits to show it.
        {{37.00012, 0.00021},
         30,
         1000.0,
         "clock correction: +37.0001 ppm ±0.0003 ppm (30 s of 1000 Hz)"},
        {{1.5, 0.0}, 2, 50.0, "clock correction: +1.500 ppm ±0.000 ppm (2 s of 50 Hz)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClockCorrectionLine(c.correction, c.seconds, c.reference), c.line);
    }
}

TEST(RunReport, DecimalsShowTheUncertaintyWithTwoDigits) {
    struct Case {
        double uncertainty;
        int decimals;
    };
    // The first digit of 0.004 is in the third decimal, so two digits need four: 0.0040. 25 needs
    // none, 3e-12 stops at the cap of nine, and zero or a negative value falls back to six.
    const Case cases[] = {{0.004, 4}, {0.0099, 4}, {0.01, 3}, {1.0, 1},
                          {25.0, 0},  {3e-12, 9},  {0.0, 6},  {-1.0, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(DecimalsForUncertainty(c.uncertainty), c.decimals) << c.uncertainty;
    }
}

TEST(RunReport, SummaryLines) {
    TRunSummary summary;
    summary.Count = 5;
    summary.Missing = 1;
    summary.MeanHz = 1000.0000123;
    summary.MeanUncertaintyHz = 0.0000041;
    summary.StandardDeviationHz = 0.0000052;
    summary.MinimumHz = 999.999995;
    summary.MaximumHz = 1000.00002;
    summary.Allan = {{1, 3.1e-6, 4}, {2, 1.5e-6, 2}};
    // This estimate takes its decimals from its own uncertainty: 0.00000037 gives eight, while the
    // 0.0000041 of the mean gives seven to the mean, deviation, minimum and maximum.
    summary.PhaseTracked = TPhaseTracked{1000.0000118, 0.00000037, 0.0, 5.0, 5};
    const std::vector<std::string> expected = {
        "readings: 5 (1 s without a steady tone)",
        "mean: 1000.0000123 Hz ±0.0000041 Hz (95 %)",
        "standard deviation: 0.0000052 Hz",
        "minimum: 999.9999950 Hz",
        "maximum: 1000.0000200 Hz",
        "phase-tracked over 5 s: 1000.00001180 Hz ±0.00000037 Hz (95 %)",
        "Allan deviation at 1 s: 3.10e-06 Hz (3.10e-09 of the mean)",
        "Allan deviation at 2 s: 1.50e-06 Hz (1.50e-09 of the mean)",
    };
    EXPECT_EQ(RunSummaryLines(summary), expected);

    // A value that is not set drops its whole line, and with no missing seconds the bracket goes
    // too.
    EXPECT_EQ(RunSummaryLines(TRunSummary{}), std::vector<std::string>{"readings: 0"});
    TRunSummary one;
    one.Count = 1;
    one.MeanHz = one.MinimumHz = one.MaximumHz = 440.0;
    // With no uncertainty the mean has no ± part and six decimals are used. The extra parentheses
    // keep the macro from splitting its argument at the commas inside the braces.
    EXPECT_EQ(RunSummaryLines(one),
              (std::vector<std::string>{"readings: 1", "mean: 440.000000 Hz",
                                        "minimum: 440.000000 Hz", "maximum: 440.000000 Hz"}));
}

}  // namespace
}  // namespace kolebnik::measure
