#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleOptions.h"
#include "console/LiveMeasurement.h"
#include "platform/SoundContext.h"
#include "platform/mm/Driver.h"
#include "platform/sim/SimDriver.h"
#include "tests/console/ConsoleTestSupport.h"

namespace kolebnik::console {
namespace {

using testing::Lines;

// An output that calls a hook on the measuring thread each time a line is complete: the hook
// runs inside the measuring loop, between one line and the next.
class TLineHook : public std::streambuf {
  public:
    explicit TLineHook(std::function<void(int)> AtLine) : FAtLine(std::move(AtLine)) {}
    const std::string& Text() const { return FText; }

  protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) {
            return traits_type::not_eof(c);
        }
        FText.push_back(static_cast<char>(c));
        if (c == '\n') {
            FAtLine(++FLines);
        }
        return c;
    }

  private:
    std::function<void(int)> FAtLine;
    std::string FText;
    int FLines = 0;
};

// The simulated input delivers each block as soon as the recorder queues a buffer, so a run
// takes no longer than the machine needs and its samples are always the same: a 1000 Hz sine
// from phase 0 on the left, silence on the right.
class ConsoleLiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver_ = sim::SimDriver::Install();
        driver_->SetClock(sim::Clock::AsFastAsBuffersReturn);
        driver_->SetInputSignal(0, sim::Signal::Sine(1000, 16384));
    }

    testing::TRun Measure(const std::vector<std::string>& Options, std::ostream* Out = nullptr) {
        std::vector<std::string> arguments{"--measure"};
        arguments.insert(arguments.end(), Options.begin(), Options.end());
        const auto parsed = ParseConsoleOptions(arguments);
        EXPECT_EQ(parsed.Error, "");
        std::ostringstream out;
        std::ostringstream err;
        testing::TRun run;
        run.Status = MeasureLive(parsed.Options, Out ? *Out : out, err);
        run.Out = out.str();
        run.Err = err.str();
        return run;
    }

    platform::TSoundContext sound_;
    std::shared_ptr<sim::SimDriver> driver_;
};

const std::regex kLine(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}) (\S+))");

// The first result counts the crossing of the start-up state: 2001 crossings in 48002 samples.
TEST_F(ConsoleLiveTest, CountAndDecimalsShapeTheLines) {
    struct Case {
        int decimals;
        int count;
        const char* first;
        const char* steady;
    };
    const Case cases[] = {
        {2, 3, "1000.46", "1000.00"},
        {1, 4, "1000.5", "1000.0"},
        {0, 2, "1000", "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimals);
        const auto run =
            Measure({"--decimals", std::to_string(c.decimals), "--count", std::to_string(c.count)});
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const auto lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.count));
        for (std::size_t k = 0; k < lines.size(); ++k) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(lines[k], match, kLine)) << lines[k];
            EXPECT_EQ(match[2], k == 0 ? c.first : c.steady);
        }
        EXPECT_FALSE(driver_->InputOpen()) << "the recorder is stopped at the end";
    }
}

TEST_F(ConsoleLiveTest, CsvGivesTheValuesInFullPrecision) {
    const auto run = Measure({"--csv", "--count", "3"});
    EXPECT_EQ(run.Status, 0);
    const auto rows = Lines(run.Out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "time,frequency_hz");
    const std::regex row(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}),(.+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(rows[1], match, row)) << rows[1];
    EXPECT_EQ(std::stod(match[2]), 2001 / 2.0 * 48000 / 48002) << rows[1];
    for (std::size_t k = 2; k < rows.size(); ++k) {
        ASSERT_TRUE(std::regex_match(rows[k], match, row)) << rows[k];
        EXPECT_EQ(match[2], "1000");
    }
}

// The signal arrives between two lines: the line being written is finished, no other follows,
// and the recorder is stopped before the run returns.
TEST_F(ConsoleLiveTest, AnInterruptEndsTheRunAfterTheCurrentLine) {
    TLineHook hook([](int Line) {
        if (Line == 2) {
            std::raise(SIGINT);
        }
    });
    std::ostream out(&hook);
    const auto run = Measure({}, &out);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Lines(hook.Text()).size(), 2u) << hook.Text();
    EXPECT_FALSE(driver_->InputOpen());
}

// Nothing comes from the device and no time limit is set: the loop sleeps until it is woken,
// and a signal handled on another thread (as a terminal's Ctrl+C may be) must wake it.
TEST_F(ConsoleLiveTest, AnInterruptEndsARunThatWaitsForADeviceThatGivesNothing) {
    driver_->SetClock(sim::Clock::Manual);
    std::thread interrupter;
    TLineHook hook([&interrupter](int Line) {
        if (Line == 1) {
            interrupter = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::raise(SIGINT);
            });
        }
    });
    std::ostream out(&hook);
    const auto run = Measure({"--csv"}, &out);
    interrupter.join();
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(hook.Text(), "time,frequency_hz\n");
    EXPECT_FALSE(driver_->InputOpen());
}

// A device that does not open at the start (the sound server not up yet) is said in one line
// and tried again every 2 s; the run measures once it opens, or ends without a result and
// exits 1 when it never does.
TEST_F(ConsoleLiveTest, ADeviceThatDoesNotOpenAtTheStartIsWaitedFor) {
    driver_->FailNext(sim::Op::WaveInOpen, mm::MMSYSERR_ALLOCATED);
    const auto run = Measure({"--count", "1"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Lines(run.Out).size(), 1u) << run.Out;
    const auto errors = Lines(run.Err);
    ASSERT_EQ(errors.size(), 1u) << run.Err;
    EXPECT_TRUE(errors[0].starts_with("kolebnik: Could not open the input device for recording: "))
        << run.Err;
    EXPECT_TRUE(errors[0].ends_with("; trying again every 2 s")) << run.Err;
}

TEST_F(ConsoleLiveTest, ADeviceThatNeverOpensEndsTheRunWithoutAResult) {
    struct Case {
        const char* what;
        std::function<void()> lose;
    };
    const Case cases[] = {
        {"no input device", [this] { driver_->SetDeviceCounts(0, 1); }},
        {"the server down", [this] { driver_->Disconnect(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver_ = sim::SimDriver::Install();
        c.lose();
        const auto run = Measure({"--seconds", "0.3"});
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        const auto errors = Lines(run.Err);
        ASSERT_EQ(errors.size(), 2u) << run.Err;
        EXPECT_TRUE(errors[0].ends_with("; trying again every 2 s")) << run.Err;
        EXPECT_EQ(errors[1], "kolebnik: no result: the input device never opened");
    }
}

// The server comes up while the run waits: its results come, and only the wait was said.
TEST_F(ConsoleLiveTest, ARunStartedWithTheServerDownMeasuresOnceItIsUp) {
    driver_->Disconnect();
    TLineHook err([this](int Line) {
        if (Line == 1) {
            driver_->Reconnect();
        }
    });
    std::ostream errStream(&err);
    std::ostringstream out;
    std::vector<std::string> arguments{"--measure", "--count", "2"};
    const auto parsed = ParseConsoleOptions(arguments);
    EXPECT_EQ(MeasureLive(parsed.Options, out, errStream), 0) << err.Text();
    EXPECT_EQ(Lines(out.str()).size(), 2u) << out.str();
    EXPECT_EQ(err.Text(),
              "kolebnik: Could not open the input device for recording: The simulated sound "
              "device was disconnected; trying again every 2 s\n");
}

// One reading per second of sound, each with its uncertainty and status; --count counts them.
TEST_F(ConsoleLiveTest, FineReadingsComeOncePerSecondWithTheirUncertainty) {
    const auto plain = Measure({"--fine", "--count", "3"});
    EXPECT_EQ(plain.Status, 0) << plain.Err;
    const auto lines = Lines(plain.Out);
    ASSERT_EQ(lines.size(), 3u) << plain.Out;
    const std::regex reading(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} (\d+\.\d+) ±(\d+\.\d+) Hz ok)");
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, reading)) << line;
        EXPECT_LE(std::abs(std::stod(match[1]) - 1000.0), std::stod(match[2])) << line;
    }

    const auto csv = Measure({"--fine", "--csv", "--count", "1"});
    const auto rows = Lines(csv.Out);
    ASSERT_EQ(rows.size(), 2u) << csv.Out;
    EXPECT_EQ(rows[0], "time,frequency_hz,uncertainty_hz,snr_db,status");
    EXPECT_TRUE(std::regex_match(
        rows[1], std::regex(R"(\d{4}-\d\d-\d\dT[0-9:.]+,1000(\.\d+)?,[0-9.e-]+,[0-9.]+,ok)")))
        << rows[1];
    EXPECT_FALSE(driver_->InputOpen());
}

TEST_F(ConsoleLiveTest, FineReadingsOfSilenceSayNoSignal) {
    driver_->SetInputSignal(0, sim::Signal::Silence());
    const auto run = Measure({"--fine", "--count", "2"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"([0-9T:.-]+ no signal)"))) << line;
    }
}

// A device that gives up returns its buffer empty. Driven by hand, from the measuring loop
// itself (at the CSV header, which is written once recording runs): one block triggers the
// recorder, then the head buffer comes back with nothing in it. The run goes on until its end.
TEST_F(ConsoleLiveTest, AnEmptyBlockIsSaidAndTheRunGoesOn) {
    driver_->SetClock(sim::Clock::Manual);
    TLineHook hook([this](int Line) {
        if (Line == 1) {
            ASSERT_TRUE(driver_->CaptureBlock());
            ASSERT_TRUE(driver_->ReturnHead());
        }
    });
    std::ostream out(&hook);
    const auto run = Measure({"--csv", "--seconds", "0.5"}, &out);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(hook.Text(), "time,frequency_hz\n");
    EXPECT_EQ(run.Err,
              "kolebnik: recording stopped: the input device returned an empty buffer; trying "
              "again every 2 s\n");
}

// The device goes away after the second result and is back as soon as the loss was said: one
// line for each on standard error, and the results go on. The simulated input starts its sine
// anew on each open, so the first result after the return is the first of a fresh start: it
// counts nothing from before the gap.
TEST_F(ConsoleLiveTest, ALostDeviceIsSaidOnceAndMeasuringResumesByItself) {
    TLineHook err([this](int Line) {
        if (Line == 1) {
            driver_->Reconnect();
        }
    });
    TLineHook out([this](int Line) {
        if (Line == 2) {
            driver_->Disconnect();
        }
    });
    std::ostream errStream(&err);
    std::ostream outStream(&out);
    std::vector<std::string> arguments{"--measure", "--count", "4"};
    const auto parsed = ParseConsoleOptions(arguments);
    const int status = MeasureLive(parsed.Options, outStream, errStream);
    EXPECT_EQ(status, 0) << err.Text();
    const auto lines = Lines(out.Text());
    ASSERT_EQ(lines.size(), 4u) << out.Text();
    const std::string expected[] = {"1000.46", "1000.00", "1000.46", "1000.00"};
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[k], match, kLine)) << lines[k];
        EXPECT_EQ(match[2], expected[k]) << "result " << k;
    }
    EXPECT_EQ(err.Text(),
              "kolebnik: recording stopped: The simulated sound device was disconnected; trying "
              "again every 2 s\nkolebnik: recording resumed\n");
    EXPECT_FALSE(driver_->InputOpen());
}

}  // namespace
}  // namespace kolebnik::console
