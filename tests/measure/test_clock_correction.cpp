/*
 * Checks how a reference tone of known frequency becomes a sound card's clock error in ppm, and
 * how that error then corrects other readings. One measurement gives a correction directly, while
 * a calibration run gathers a reading or a gap for each second and yields a correction or a
 * refusal at the end. The last tests pass whole fine results through the same steps, where the
 * status decides what counts as a reading. A refusal is an empty result plus a message, of which
 * the tests match only a fragment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "measure/CalibrationRun.h"
#include "measure/ClockCorrection.h"
#include "measure/FineRun.h"

namespace kolebnik::measure {
namespace {

// A card whose clock runs 37 ppm fast reads a 1000 Hz reference low, at 1000 / (1 + 37e-6).
TEST(ClockCorrection, FromAReferenceMeasuredLowOrHigh) {
    struct Case {
        double reference;
        double measured;
        double ppm;
    };
    // A card that reads high has a slow clock, hence the negative sign: 1000 / (1 - 250e-6) is
    // about 1000.25 Hz and gives -250 ppm. The 999 ppm row must still be accepted, large as it is.
    const Case cases[] = {
        {1000.0, 1000.0 / (1.0 + 37e-6), 37.0},
        {1000.0, 1000.0 / (1.0 - 250e-6), -250.0},
        {512.0, 512.0, 0.0},
        {10.0, 10.0 / (1.0 + 999e-6), 999.0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto correction = ClockCorrectionFrom(c.reference, c.measured, 0.0, error);
        ASSERT_TRUE(correction) << error;
        EXPECT_NEAR(correction->Ppm, c.ppm, 1e-6) << c.reference << " " << c.measured;
        EXPECT_EQ(correction->UncertaintyPpm, 0.0);
    }
}

// ppm = (reference / measured - 1) * 1e6, so u(ppm) = reference / measured^2 * u(measured) * 1e6.
TEST(ClockCorrection, UncertaintyOfTheMeasurementBecomesPpm) {
    std::string error;
    const double measured = 1000.0 / (1.0 + 37e-6);
    const auto correction = ClockCorrectionFrom(1000.0, measured, 4e-6, error);
    ASSERT_TRUE(correction);
    EXPECT_NEAR(correction->UncertaintyPpm, 1000.0 / (measured * measured) * 4e-6 * 1e6, 1e-15);
    // The factor reference / measured^2 is 0.001000074 here, so the result is about 0.0040003 ppm,
    // within 1e-6 of the round figure.
    EXPECT_NEAR(correction->UncertaintyPpm, 0.004, 1e-6);
}

TEST(ClockCorrection, RefusesWhatIsNoClockError) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double reference;
        double measured;
        const char* says;
    };
    // NaN compares false with everything and infinity is above 0, so a bare "not above zero"
    // comparison would not catch both.
    const Case cases[] = {
        {0.0, 1000.0, "above 0 Hz"},   {1000.0, -1000.0, "above 0 Hz"},
        {1000.0, nan, "above 0 Hz"},   {infinity, 1000.0, "above 0 Hz"},
        {1000.0, 1001.5, "reference"},  // -1498 ppm: the wrong tone
        {440.0, 1000.0, "reference"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that a message left by an earlier refusal cannot satisfy the
        // search below.
        std::string error;
        EXPECT_FALSE(ClockCorrectionFrom(c.reference, c.measured, 0.0, error))
            << c.reference << " " << c.measured;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(ClockCorrection, CorrectedReadingCarriesTheCorrectionsUncertainty) {
    const TClockCorrection correction{37.0, 0.004};
    const TCorrectedReading r = CorrectReading(4567.8 / (1.0 + 37e-6), 0.001, correction);
    EXPECT_NEAR(r.FrequencyHz, 4567.8, 1e-9);
    // The two parts add as root of sum of squares: about 0.001 Hz from the reading and 1.8e-5 Hz
    // from 0.004 ppm of 4567.8 Hz, together about 0.0010002 Hz.
    EXPECT_NEAR(r.UncertaintyHz, std::hypot(0.001 * (1.0 + 37e-6), 4567.8 / (1.0 + 37e-6) * 4e-9),
                1e-15);

    // A default correction must leave both numbers exactly as they were, hence no tolerance.
    const TCorrectedReading none = CorrectReading(4567.8, 0.001, TClockCorrection{});
    EXPECT_EQ(none.FrequencyHz, 4567.8);
    EXPECT_EQ(none.UncertaintyHz, 0.001);
}

// 30 s of a reference read by a card 37 ppm fast, each second with a little scatter.
TEST(CalibrationRun, ThirtySecondsOfAReferenceGiveTheCorrection) {
    TCalibrationRun run(1000.0, 30);
    const double measured = 1000.0 / (1.0 + 37e-6);
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(run.Done());
        // Fifteen readings lie above and fifteen below by the same amount, so their mean is the
        // measured value again.
        run.AddReading(measured + ((i % 2) ? 2e-6 : -2e-6), 3e-6);
    }
    EXPECT_TRUE(run.Done());
    EXPECT_EQ(run.SecondsDone(), 30);
    std::string error;
    const auto correction = run.Result(error);
    ASSERT_TRUE(correction) << error;
    EXPECT_NEAR(correction->Ppm, 37.0, 1e-4);
    EXPECT_GT(correction->UncertaintyPpm, 0.0);
    // One reading's 3e-6 Hz is 0.003 ppm at 1000 Hz, so this bound holds only if averaging has
    // narrowed it.
    EXPECT_LT(correction->UncertaintyPpm, 0.002);
}

TEST(CalibrationRun, RefusesAReferenceThatIsMissingOrWrong) {
    struct Case {
        const char* name;
        int readings;
        int gaps;
        double hz;
        const char* says;
    };
    // Gaps are judged against the seconds seen so far, not the planned 30: eight readings and two
    // gaps are reported as "2 of 10 s".
    const Case cases[] = {
        {"nothing measured", 0, 0, 1000.0, "at least 2 s"},
        {"one second", 1, 0, 1000.0, "at least 2 s"},
        {"mostly silent", 2, 28, 1000.0, "28 of 30 s"},
        {"two gaps in ten", 8, 2, 1000.0, "2 of 10 s"},
        {"another tone", 30, 0, 1500.0, "reference"},
    };
    for (const Case& c : cases) {
        TCalibrationRun run(1000.0, 30);
        for (int i = 0; i < c.readings; ++i) {
            run.AddReading(c.hz, 1e-6);
        }
        for (int i = 0; i < c.gaps; ++i) {
            run.AddGap();
        }
        std::string error;
        EXPECT_FALSE(run.Result(error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    // One second in ten lost is tolerated.
    TCalibrationRun tolerant(1000.0, 10);
    for (int i = 0; i < 9; ++i) {
        tolerant.AddReading(1000.0, 1e-6);
    }
    tolerant.AddGap();
    std::string error;
    EXPECT_TRUE(tolerant.Result(error)) << error;
}

TEST(FineRun, CorrectionAppliesToFrequenciesAndUncertaintyOnly) {
    TFineResult result;
    result.Status = TFineStatus::SeveralTones;
    result.FrequencyHz = 1000.0 / (1.0 + 37e-6);
    result.UncertaintyHz = 1e-4;
    result.SnrDb = 40.0;
    result.SecondToneHz = 1500.0 / (1.0 + 37e-6);
    // With no uncertainty in the correction itself, the result's uncertainty is only scaled by 1 +
    // 37e-6.
    const TFineResult corrected = WithClockCorrection(result, {37.0, 0.0});
    EXPECT_NEAR(corrected.FrequencyHz, 1000.0, 1e-9);
    EXPECT_NEAR(corrected.UncertaintyHz, 1e-4 * (1.0 + 37e-6), 1e-15);
    ASSERT_TRUE(corrected.SecondToneHz);
    EXPECT_NEAR(*corrected.SecondToneHz, 1500.0, 1e-9);
    EXPECT_EQ(corrected.Status, TFineStatus::SeveralTones);
    EXPECT_EQ(corrected.SnrDb, 40.0);

    const TFineResult silence;  // no signal: nothing to correct
    // The 0.5 ppm must not give a silent second an uncertainty.
    const TFineResult still = WithClockCorrection(silence, {37.0, 0.5});
    EXPECT_FALSE(still.HasFrequency());
    EXPECT_EQ(still.UncertaintyHz, 0.0);
}

TEST(FineRun, OnlyOkResultsAreReadings) {
    TRunStatistics run;
    TCalibrationRun calibration(1000.0, 4);
    for (const TFineStatus status : {TFineStatus::Ok, TFineStatus::Unsteady, TFineStatus::Clipped,
                                     TFineStatus::SeveralTones, TFineStatus::NoSignal}) {
        TFineResult result;
        result.Status = status;
        // The rejected statuses other than NoSignal carry a plausible 1000 Hz, so only the status
        // can keep them out.
        result.FrequencyHz = status == TFineStatus::NoSignal ? 0.0 : 1000.0;
        result.UncertaintyHz = 1e-5;
        AddToRun(run, result);
        AddToCalibration(calibration, result);
    }
    EXPECT_EQ(run.Summary().Count, 1u);
    EXPECT_EQ(run.Summary().Missing, 4u);
    // Gaps use up the run's time as readings do: one reading and four gaps pass the planned 4 s.
    EXPECT_TRUE(calibration.Done());
    std::string error;
    EXPECT_FALSE(calibration.Result(error));
    EXPECT_NE(error.find("4 of 5 s"), std::string::npos) << error;
}

}  // namespace
}  // namespace kolebnik::measure
