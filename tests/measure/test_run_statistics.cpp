#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "measure/RunStatistics.h"

namespace kolebnik::measure {
namespace {

TRunStatistics RunOf(const std::vector<double>& readings, double uncertainty = 0.0) {
    TRunStatistics run;
    for (const double r : readings) {
        run.AddReading(r, uncertainty);
    }
    return run;
}

TEST(RunStatistics, EmptyAndSingleReadingGiveOnlyWhatTheyCan) {
    const TRunSummary empty = TRunStatistics().Summary();
    EXPECT_EQ(empty.Count, 0u);
    EXPECT_FALSE(empty.MeanHz || empty.MinimumHz || empty.MaximumHz || empty.StandardDeviationHz);
    EXPECT_TRUE(empty.Allan.empty());

    const TRunSummary one = RunOf({440.5}).Summary();
    EXPECT_EQ(one.Count, 1u);
    EXPECT_EQ(one.MeanHz, 440.5);
    EXPECT_EQ(one.MinimumHz, 440.5);
    EXPECT_EQ(one.MaximumHz, 440.5);
    EXPECT_FALSE(one.StandardDeviationHz);
    EXPECT_FALSE(one.MeanUncertaintyHz);
    EXPECT_TRUE(one.Allan.empty());
}

// 10 12 11 13 14: mean 12, variance 10/4; first differences 2 -1 2 1 give
// AVAR(1) = 10 / (2 * 4); pair means (11, 12) and (11.5, 13.5) give AVAR(2) = 5 / (2 * 2).
TEST(RunStatistics, MatchesHandComputedValues) {
    const TRunSummary s = RunOf({10, 12, 11, 13, 14}).Summary();
    EXPECT_EQ(s.Count, 5u);
    EXPECT_DOUBLE_EQ(*s.MeanHz, 12.0);
    EXPECT_DOUBLE_EQ(*s.StandardDeviationHz, std::sqrt(2.5));
    EXPECT_EQ(*s.MinimumHz, 10.0);
    EXPECT_EQ(*s.MaximumHz, 14.0);
    ASSERT_EQ(s.Allan.size(), 2u);  // tau = 4 s needs 8 readings
    EXPECT_EQ(s.Allan[0].TauSeconds, 1);
    EXPECT_EQ(s.Allan[0].Terms, 4u);
    EXPECT_DOUBLE_EQ(s.Allan[0].DeviationHz, std::sqrt(1.25));
    EXPECT_EQ(s.Allan[1].TauSeconds, 2);
    EXPECT_EQ(s.Allan[1].Terms, 2u);
    EXPECT_DOUBLE_EQ(s.Allan[1].DeviationHz, std::sqrt(1.25));
}

TEST(RunStatistics, MeanUncertaintyIsTheLargerOfScatterAndStatedUncertainties) {
    // Scatter: t(4 dof) * s / sqrt(5) with s = sqrt(2.5).
    const double fromScatter = 2.776 * std::sqrt(2.5) / std::sqrt(5.0);
    EXPECT_NEAR(*RunOf({10, 12, 11, 13, 14}, 0.01).Summary().MeanUncertaintyHz, fromScatter, 1e-12);
    // Readings that agree better than they claim: sqrt(5 * 3^2) / 5.
    EXPECT_NEAR(*RunOf({10, 10.001, 10, 10.001, 10}, 3.0).Summary().MeanUncertaintyHz,
                3.0 / std::sqrt(5.0), 1e-12);
}

// A jump across a gap (the tone was off for a while) must not count as instability.
TEST(RunStatistics, GapsCountAsMissingAndSplitTheAllanDifferences) {
    TRunStatistics run = RunOf({10, 12});
    run.AddGap();
    run.AddGap();
    run.AddReading(100, 0);
    run.AddReading(101, 0);
    const TRunSummary s = run.Summary();
    EXPECT_EQ(s.Count, 4u);
    EXPECT_EQ(s.Missing, 2u);
    EXPECT_DOUBLE_EQ(*s.MeanHz, 223.0 / 4.0);
    ASSERT_EQ(s.Allan.size(), 1u);  // no stretch holds the 4 readings that tau = 2 s needs
    EXPECT_EQ(s.Allan[0].Terms, 2u);
    EXPECT_DOUBLE_EQ(s.Allan[0].DeviationHz, std::sqrt((4.0 + 1.0) / (2.0 * 2.0)));

    run.Clear();
    EXPECT_TRUE(run.Empty());
    EXPECT_EQ(run.Summary().Missing, 0u);
}

// A steady drift of D per second gives ADEV(tau) = D * tau / sqrt(2), exactly; at 1 kHz with
// a drift of 1 uHz/s this also shows that the small differences survive the large value.
TEST(RunStatistics, LinearDriftGrowsInProportionToTau) {
    const double drift = 1e-6;
    TRunStatistics run;
    for (int i = 0; i < 100; ++i) {
        run.AddReading(1000.0 + drift * i, 0);
    }
    const TRunSummary s = run.Summary();
    ASSERT_EQ(s.Allan.size(), 6u);  // 1 .. 32 s
    for (const TAllanPoint& p : s.Allan) {
        EXPECT_NEAR(p.DeviationHz, drift * p.TauSeconds / std::sqrt(2.0), 1e-6 * drift)
            << "tau " << p.TauSeconds;
        EXPECT_EQ(p.Terms, 100u - 2u * static_cast<unsigned>(p.TauSeconds) + 1u);
    }
}

// White frequency noise of standard deviation sigma: ADEV(tau) = sigma / sqrt(tau).
TEST(RunStatistics, WhiteFrequencyNoiseFallsAsInverseSquareRootOfTau) {
    const double sigma = 1e-3;
    std::mt19937 generator(12345);
    std::normal_distribution<double> noise(0.0, sigma);
    TRunStatistics run;
    for (int i = 0; i < 8192; ++i) {
        run.AddReading(4567.8 + noise(generator), 0);
    }
    const TRunSummary s = run.Summary();
    EXPECT_NEAR(*s.StandardDeviationHz, sigma, 0.03 * sigma);
    ASSERT_GE(s.Allan.size(), 6u);
    for (const TAllanPoint& p : s.Allan) {
        if (p.TauSeconds > 32) {
            break;  // too few independent averages left for a tight check
        }
        EXPECT_NEAR(p.DeviationHz * std::sqrt(p.TauSeconds), sigma, 0.15 * sigma)
            << "tau " << p.TauSeconds;
    }
}

TEST(StudentT95, FollowsTheTableAndApproachesTheNormalQuantile) {
    struct Case {
        std::size_t dof;
        double t;
    };
    const Case cases[] = {{0, 12.706}, {1, 12.706}, {4, 2.776},     {29, 2.045},
                          {30, 2.042}, {40, 2.021}, {120, 1.97993}, {100000, 1.95998}};
    for (const Case& c : cases) {
        EXPECT_NEAR(StudentT95(c.dof), c.t, 1.5e-3) << c.dof;
    }
}

}  // namespace
}  // namespace kolebnik::measure
