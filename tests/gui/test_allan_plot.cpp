#include <gtest/gtest.h>

#include <QTabWidget>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "measure/RunStatistics.h"
#include "tests/gui/WindowDriving.h"
#include "ui/AllanPlot.h"
#include "ui/TrendView.h"

namespace kolebnik::ui {
namespace {

using testing::FindControl;

TEST(AllanPlot, ChiSquareQuantilesAreTheTablesOnes) {
    struct Case {
        double p, dof, quantile;
    };
    const Case cases[] = {
        {0.025, 1, 0.000982}, {0.975, 1, 5.0239},   {0.5, 2, 1.38629},     {0.025, 10, 3.2470},
        {0.975, 10, 20.483},  {0.025, 100, 74.222}, {0.975, 100, 129.561},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ChiSquareQuantile(c.p, c.dof) / c.quantile, 1.0, 2e-4) << c.p << " " << c.dof;
    }
}

TEST(AllanPlot, DegreesOfFreedomFollowTheTermsAndTheAveragingTime) {
    // Neighbouring second differences of white noise are correlated: a thousand terms at
    // 1 s are worth two thirds as many independent ones.
    EXPECT_NEAR(AllanDegreesOfFreedom(1, 1000), 666.4, 0.5);
    EXPECT_NEAR(AllanDegreesOfFreedom(1, 1), 1.04, 0.01);
    EXPECT_NEAR(AllanDegreesOfFreedom(4, 1), 1.34, 0.01);
    EXPECT_LT(AllanDegreesOfFreedom(8, 100), AllanDegreesOfFreedom(2, 100));
}

// Over many runs of white noise the interval holds the true deviation, sigma / sqrt(tau), as
// often as it says: 95 % of the time, at every averaging time.
TEST(AllanPlot, TheIntervalHoldsTheTrueDeviationNineteenTimesInTwenty) {
    constexpr double sigma = 1e-3;
    constexpr int runs = 400;
    std::mt19937 random(20270105);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<int> held(4, 0);
    for (int run = 0; run < runs; ++run) {
        measure::TRunStatistics statistics;
        for (int s = 0; s < 64; ++s) {
            statistics.AddReading(1000.0 + noise(random), 0.0);
        }
        const auto allan = statistics.Summary().Allan;
        ASSERT_GE(allan.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            const TAllanBar bar = AllanBarOf(allan[k], 1.0);
            const double truth = sigma / std::sqrt(allan[k].TauSeconds);
            EXPECT_LE(bar.Low, bar.Deviation);
            EXPECT_GE(bar.High, bar.Deviation);
            held[k] += bar.Low <= truth && truth <= bar.High ? 1 : 0;
        }
    }
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(held[k] / static_cast<double>(runs), 0.95, 0.035) << "tau " << (1 << k);
    }
}

// An ok reading of Hz.
TFineResult Reading(double hz) {
    TFineResult result;
    result.Status = TFineStatus::Ok;
    result.FrequencyHz = hz;
    result.UncertaintyHz = 1e-5;
    return result;
}

// A reading of Hz taken through a 10 kHz reference that showed the card's clock Ppm fast.
TFineResult ThroughReference(double hz, double ppm) {
    TFineResult result = Reading(hz);
    result.Reference =
        TFineReference{10000.0, ppm, std::make_shared<const TFineResult>(Reading(hz)),
                       std::make_shared<const TFineResult>(Reading(10000.0 / (1.0 + ppm * 1e-6)))};
    return result;
}

// The trend view's picture: the readings' deviation over their mean, and with a reference the
// card clock's too, at tau = 1, 2, 4 ... s as the statistics' text gives them.
TEST(AllanPlot, TheTrendViewDrawsTheReadingsAndTheCardsClock) {
    struct Case {
        bool reference;
        std::vector<QString> names;
    };
    const Case cases[] = {
        {false, {"readings (the card's clock)"}},
        {true, {"readings through the reference", "the card's clock against the reference"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        TTrendView view;
        view.show();
        const auto* plot = FindControl<TAllanPlot>(&view, "AllanPlot");
        auto* tabs = FindControl<QTabWidget>(&view, "TrendPictures");
        tabs->setCurrentWidget(const_cast<TAllanPlot*>(plot));
        for (int s = 0; s < 20; ++s) {
            const double hz = 997.3 + 1e-4 * (s % 3 - 1);
            const double ppm = 50.0 + 0.01 * s;
            TFineResult reading = ThroughReference(hz, ppm);
            if (!c.reference) {
                reading.Reference.reset();
            }
            view.AddReading(s, reading);
        }
        view.Redraw();
        const std::vector<TAllanTrace>& traces = plot->Traces();
        ASSERT_EQ(traces.size(), c.names.size());
        const measure::TRunSummary summary = view.Summary();
        ASSERT_EQ(summary.Allan.size(), 4u);
        for (std::size_t t = 0; t < traces.size(); ++t) {
            EXPECT_EQ(traces[t].Name, c.names[t]);
            ASSERT_EQ(traces[t].Points.size(), summary.Allan.size());
        }
        for (std::size_t k = 0; k < summary.Allan.size(); ++k) {
            const double tau = std::pow(2.0, static_cast<double>(k));
            EXPECT_EQ(traces[0].Points[k].TauSeconds, tau);
            EXPECT_DOUBLE_EQ(traces[0].Points[k].Deviation,
                             summary.Allan[k].DeviationHz / *summary.MeanHz);
            if (c.reference) {
                // A clock drifting 0.01 ppm a second: tau times that over sqrt(2).
                EXPECT_NEAR(traces[1].Points[k].Deviation / (tau * 0.01e-6 / std::sqrt(2.0)), 1.0,
                            1e-6);
            }
        }
        view.Clear();
        EXPECT_TRUE(plot->Traces().empty());
    }
}

}  // namespace
}  // namespace kolebnik::ui
