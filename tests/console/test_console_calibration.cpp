/*
 * Checks the console's clock calibration end to end: measuring a reference tone, reporting and
 * saving the correction, and applying it to later readings. The fixtures give each test a
 * temporary configuration folder, and write WAV files or drive the simulated input with tones
 * lowered as a card running 37 ppm fast would hear them. File runs go through the whole command
 * line, while live runs call the calibration and measuring functions directly with a store of the
 * test's choosing. A correct result is +37 ppm, and readings taken through it return to the true
 * frequency.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/ClockCalibration.h"
#include "console/ConsoleOptions.h"
#include "console/LiveMeasurement.h"
#include "platform/SoundContext.h"
#include "platform/mm/Driver.h"
#include "platform/sim/SimDriver.h"
#include "tests/console/ConsoleTestSupport.h"

namespace kolebnik::console {
namespace {

using testing::Lines;
using testing::RunConsoleWith;
using testing::Sine;

constexpr std::int32_t kRate = 48000;
// A card whose clock runs 37 ppm fast hears every tone that much lower.
constexpr double kCardFast = 1.0 + 37e-6;

// A text that states the correction ("clock correction: +36.99999 ppm ±0.00004 ppm …",
// "calibrated: +37.000 ppm …") states the card's 37 ppm within the uncertainty it gives: the
// digits it shows follow that uncertainty, which is tiny for a noiseless tone.
void ExpectTheCardsCorrection(const std::string& Text, const std::string& Before) {
    // The second group is optional because a correction given with --clock-ppm is announced
    // without an uncertainty. Then only the floor of 0.0001 ppm remains as tolerance, which also
    // covers an uncertainty so small that the rounding of the shown digits outweighs it.
    std::smatch correction;
    // A fatal assertion in a helper leaves the helper alone, not the calling test, so the caller
    // runs on after a failure here. The pattern demands a plus sign, so a correction with the
    // wrong sign does not match.
    ASSERT_TRUE(std::regex_search(Text, correction,
                                  std::regex(Before + R"( \+(\d+\.\d+) ppm(?: ±(\d+\.\d+) ppm)?)")))
        << Text;
    const double uncertainty = correction[2].matched ? std::stod(correction[2]) : 0.0;
    EXPECT_NEAR(std::stod(correction[1]), 37.0, std::max(uncertainty, 1e-4)) << Text;
}

// Every test keeps its configuration folder to itself ($XDG_CONFIG_HOME).
class ConsoleCalibrationTest : public ::testing::Test {
  protected:
    // The folder is only named here, not created, so that a test can tell from its existence
    // whether something was saved. dir_ is a member and therefore exists before SetUp runs.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1); }

    // The place below $XDG_CONFIG_HOME that the tests hand to the store explicitly, so what is
    // written and what is read back are the same file.
    std::string ConfigFile() const { return dir_.File("config") + "/kolebnik/calibration.ini"; }

    // Seconds of a tone at Hz, then as many of silence, as a mono 16-bit WAV file.
    std::string ToneFile(const char* name, double hz, int seconds, int silentSeconds = 0) const {
        // With seconds = 0 the tone is empty and the resize below makes the whole file silence.
        // With 8 and 2 the file holds 384000 samples of tone followed by 96000 zeros.
        std::vector<std::int16_t> samples = Sine(hz, seconds * kRate, kRate, 16384);
        samples.resize(static_cast<std::size_t>((seconds + silentSeconds) * kRate), 0);
        return WavFile(name, samples);
    }

    // Writes the samples unchanged at kRate and returns the full path, ready to follow --input. An
    // existing file of that name is replaced.
    std::string WavFile(const char* name, const std::vector<std::int16_t>& samples) const {
        const std::string path = dir_.File(name);
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        // The call counts frames, not samples; with one channel the two numbers are the same.
        sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
        return path;
    }

    // Declared in the base fixture, so it outlives the members of a derived fixture and is removed
    // with everything in it after each test.
    testing::TTempDir dir_;
};

// Groups: the signed correction, its uncertainty, the seconds used and the reference frequency.
// Both ppm figures must show at least three decimals, and more are accepted because the digits
// follow the uncertainty.
const std::regex kCorrectionLine(
    R"(clock correction: ([+-]\d+\.\d{3,}) ppm ±(\d+\.\d{3,}) ppm \((\d+) s of (\S+) Hz\))");

// The frequency of each fine CSV row after the header.
std::vector<double> CsvFrequencies(const std::string& csv) {
    // Takes the text after the first comma, and std::stod stops at the next one, so
    // "1.000000,4567.8,0.0001,…" gives 4567.8. A row without a frequency has another comma there
    // and makes std::stod throw, so this suits only runs in which each second has a reading.
    std::vector<double> frequencies;
    const auto rows = Lines(csv);
    EXPECT_FALSE(rows.empty());
    for (std::size_t k = 1; k < rows.size(); ++k) {
        frequencies.push_back(std::stod(rows[k].substr(rows[k].find(',') + 1)));
    }
    return frequencies;
}

// What a user with a good reference does: calibrate in 30 s, then read a 4567.8 Hz tone from
// the same card within 0.1 ppm.
TEST_F(ConsoleCalibrationTest, AFileCalibrationMakesALaterReadingRight) {
    // One second more than the 30 s a calibration takes by default, so the file cannot run out
    // first. The match on "30" below shows that the extra second is not counted.
    const auto calibration = RunConsoleWith(
        {"--calibrate", "1000", "--input", ToneFile("ref.wav", 1000 / kCardFast, 31)});
    ASSERT_EQ(calibration.Status, 0) << calibration.Err;
    std::smatch line;
    const std::string out = calibration.Out;
    // The dot does not match a line break, so this also demands that standard output holds exactly
    // one line.
    ASSERT_TRUE(std::regex_match(out, line, std::regex(R"((.*)\n)"))) << out;
    // A match keeps iterators into the string it was made from. parts is read until the later
    // measuring run, so its subject has to be a named string that lives as long.
    const std::string correction = line[1];
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(correction, parts, kCorrectionLine)) << correction;
    EXPECT_NEAR(std::stod(parts[1]), 37.0, 0.001);
    EXPECT_LT(std::stod(parts[2]), 0.01);
    EXPECT_EQ(parts[3], "30");
    EXPECT_EQ(parts[4], "1000");
    // The hint must repeat the printed correction digit for digit, sign included, because the next
    // run passes that same text to --clock-ppm.
    EXPECT_NE(calibration.Err.find("not saved; apply it with --clock-ppm " + parts[1].str()),
              std::string::npos)
        << calibration.Err;
    // A file does not tell which device recorded it, so there is no device to save under, and not
    // even the folder may appear.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("config"))) << "a file's calibration is kept";

    // Five whole seconds give five readings. The permitted 0.1 ppm is about 0.00046 Hz at 4567.8
    // Hz.
    const std::string tone = ToneFile("tone.wav", 4567.8 / kCardFast, 5);
    const auto corrected = RunConsoleWith(
        {"--measure", "--fine", "--csv", "--input", tone, "--clock-ppm", parts[1].str()});
    ASSERT_EQ(corrected.Status, 0) << corrected.Err;
    EXPECT_NE(corrected.Err.find("calibrated: +37.000 ppm (--clock-ppm)"), std::string::npos)
        << corrected.Err;
    const auto readings = CsvFrequencies(corrected.Out);
    ASSERT_EQ(readings.size(), 5u) << corrected.Out;
    for (const double hz : readings) {
        EXPECT_NEAR(hz / 4567.8 - 1.0, 0.0, 0.1e-6) << hz;
    }

    // The same file with the correction turned off must read 37 ppm low, about 0.169 Hz, which
    // shows that the agreement above comes from the correction and not from the file.
    const auto plain =
        RunConsoleWith({"--measure", "--fine", "--csv", "--input", tone, "--clock-ppm", "0"});
    EXPECT_EQ(plain.Err.find("calibrated"), std::string::npos) << plain.Err;
    for (const double hz : CsvFrequencies(plain.Out)) {
        EXPECT_NEAR(hz / 4567.8 - 1.0, -37e-6, 0.1e-6) << hz;
    }
}

// Each refusal must give status 1, leave standard output empty so that a script cannot take a
// partial value, and state its reason on standard error.
TEST_F(ConsoleCalibrationTest, AReferenceThatIsMissingOrWrongGivesNoCalibration) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* says;
    };
    // No tone and 31 s of zeros: long enough, so the refusal is for the missing tone and not for
    // the length.
    const std::string silence = ToneFile("silence.wav", 1000, 0, 31);
    const std::string shortTone = ToneFile("short.wav", 1000, 5);
    // Eight seconds of tone and two of silence. With --seconds 10 the length suffices, but the two
    // seconds without a tone are too many to accept.
    const std::string gappy = ToneFile("gappy.wav", 1000, 8, 2);
    const Case cases[] = {
        {"silence",
         {"--calibrate", "1000", "--input", silence},
         "no steady reference tone in 30 of 30 s"},
        {"too short", {"--calibrate", "1000", "--input", shortTone}, "got only 5 of 30 s"},
        {"too many gaps",
         {"--calibrate", "1000", "--input", gappy, "--seconds", "10"},
         "no steady reference tone in 2 of 10 s"},
        {"another tone",
         {"--calibrate", "1500", "--input", shortTone, "--seconds", "5"},
         "the reference frequency or the tone is wrong"},
    };
    for (const Case& c : cases) {
        const auto run = RunConsoleWith(c.options);
        EXPECT_EQ(run.Status, 1) << c.name;
        EXPECT_EQ(run.Out, "") << c.name;
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << c.name << ": " << run.Err;
    }
    // The 5 s file refused above for lack of length is accepted once 5 s are asked for. Its tone
    // is exactly 1000 Hz, so the correction must round to +0.000.
    const auto enough =
        RunConsoleWith({"--calibrate", "1000", "--input", shortTone, "--seconds", "5"});
    EXPECT_EQ(enough.Status, 0) << enough.Err;
    EXPECT_TRUE(
        std::regex_match(enough.Out, std::regex(R"(clock correction: \+0\.000\d* ppm .*\n)")))
        << enough.Out;
}

// Four seconds of tone, one of silence, four of tone: the silent second is missing, and
// neither an Allan difference nor the phase track spans it.
TEST_F(ConsoleCalibrationTest, StatisticsComeAtTheEndAndKeepACsvClean) {
    // The stretches are 4 s long on purpose: an Allan deviation at tau needs 2 × tau seconds
    // without a break, so 1 s and 2 s are possible and 4 s is not.
    std::vector<std::int16_t> samples = Sine(1000, 4 * kRate, kRate, 16384);
    samples.resize(5 * kRate, 0);
    const auto more = Sine(1000, 4 * kRate, kRate, 16384);
    samples.insert(samples.end(), more.begin(), more.end());
    const std::string path = WavFile("run.wav", samples);

    const auto plain = RunConsoleWith({"--measure", "--fine", "--stats", "--input", path});
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    const auto lines = Lines(plain.Out);
    // Nine seconds give nine reading lines, at 0 to 8, and the statistics take eight more, at 9 to
    // 16. The check is fatal because the lines below are addressed by index.
    ASSERT_GE(lines.size(), 9u + 8u) << plain.Out;
    EXPECT_EQ(lines[4], "5.000000 no signal");
    EXPECT_EQ(lines[9], "readings: 8 (1 s without a steady tone)");
    EXPECT_TRUE(
        std::regex_match(lines[10], std::regex(R"(mean: 1000\.\d+ Hz ±0\.\d+ Hz \(95 %\))")))
        << lines[10];
    EXPECT_TRUE(lines[11].starts_with("standard deviation: 0.0"));
    // The smallest and largest readings may fall on either side of 1000 Hz by a tiny error, so
    // both spellings are right.
    EXPECT_TRUE(lines[12].starts_with("minimum: 1000.") || lines[12].starts_with("minimum: 999."));
    EXPECT_TRUE(lines[13].starts_with("maximum: 1000.") || lines[13].starts_with("maximum: 999."));
    EXPECT_TRUE(lines[14].starts_with("phase-tracked over 4 s: 1000.") ||
                lines[14].starts_with("phase-tracked over 4 s: 999."))
        << lines[14];
    EXPECT_TRUE(lines[15].starts_with("Allan deviation at 1 s: "));
    EXPECT_TRUE(lines[16].starts_with("Allan deviation at 2 s: "));
    EXPECT_EQ(lines.size(), 17u) << "tau = 4 s needs 8 seconds in one stretch";

    // With --csv the statistics move to standard error, and standard output keeps the header and
    // nine rows, ten lines that a program can still parse.
    const auto csv = RunConsoleWith({"--measure", "--fine", "--stats", "--csv", "--input", path});
    ASSERT_EQ(csv.Status, 0) << csv.Err;
    EXPECT_EQ(Lines(csv.Out).size(), 10u) << csv.Out;
    EXPECT_NE(csv.Err.find("readings: 8 (1 s without a steady tone)\nmean: 1000."),
              std::string::npos)
        << csv.Err;
}

// Creates the missing folders first, since opening a stream does not. The stream is a temporary,
// so the text is written out and the file closed before the function returns.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// The section name holds the device and the rate with its spaces written as %20, so an entry
// applies to one device at one rate.
const char* kSavedForDefault =
    "[default%2048000%20Hz]\nppm=37\nuncertainty_ppm=0.004\nreference_hz=1000\nseconds=30\n"
    "date=2026-12-20T09:00:00.000\n";

// Calls the lookup directly, without measuring, so what is chosen and what is said can be checked
// for each source. An explicit --clock-ppm goes before the saved entry, and 0 turns the correction
// off without a word.
TEST_F(ConsoleCalibrationTest, TheCorrectionInForceAndWhatIsSaidAboutIt) {
    struct Case {
        const char* name;
        const char* file;  // the calibration file's text; null: none
        std::vector<std::string> options;
        std::optional<double> ppm;
        const char* says;  // on standard error; empty: nothing
    };
    const Case cases[] = {
        {"nothing saved", nullptr, {}, std::nullopt, ""},
        {"saved",
         kSavedForDefault,
         {},
         37.0,
         "kolebnik: calibrated: +37.000 ppm ±0.004 ppm for default at 48000 Hz, measured "
         "2026-12-20T09:00:00.000 against 1000 Hz\n"},
        {"saved for another device", kSavedForDefault, {"-D", "hw:1"}, std::nullopt, ""},
        {"saved, not for the test tone", kSavedForDefault, {"-D", "tone:440"}, std::nullopt, ""},
        {"turned off", kSavedForDefault, {"--clock-ppm", "0"}, std::nullopt, ""},
        {"for this run",
         kSavedForDefault,
         {"--clock-ppm", "-2.5"},
         -2.5,
         "kolebnik: calibrated: -2.500 ppm (--clock-ppm)\n"},
        {"a file has no device", kSavedForDefault, {"--input", "x.wav"}, std::nullopt, ""},
        {"unreadable file",
         "[default 48000 Hz\nppm\n",
         {},
         std::nullopt,
         "is not a settings file; no saved calibration is applied\n"},
        {"damaged entry",
         "[default%2048000%20Hz]\nppm=fast\n",
         {},
         std::nullopt,
         "the calibration of default at 48000 Hz in "},
    };
    for (const Case& c : cases) {
        // Removes what the case before left, or a case with a null file would still find the
        // earlier entry.
        std::filesystem::remove_all(dir_.File("config"));
        if (c.file) {
            WriteText(ConfigFile(), c.file);
        }
        // The options go through the real parser, so the defaults, such as the device named
        // default at 48000 Hz, are those of a real command line.
        std::vector<std::string> arguments{"--measure", "--fine"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const TParsedOptions parsed = ParseConsoleOptions(arguments);
        ASSERT_EQ(parsed.Error, "") << c.name;
        std::ostringstream err;
        const auto correction =
            CorrectionInForce(parsed.Options, settings::TCalibrationStore(ConfigFile()), err);
        EXPECT_EQ(correction.has_value(), c.ppm.has_value()) << c.name;
        if (correction && c.ppm) {
            // Exact equality is right here: 37 and -2.5 have exact binary values and no arithmetic
            // is expected on the way.
            EXPECT_EQ(correction->Ppm, *c.ppm) << c.name;
        }
        // An empty text needs its own branch, since a search for it would succeed in whatever was
        // printed. The other texts are searched for as parts, because some messages go on with the
        // path of the temporary folder.
        if (std::string(c.says).empty()) {
            EXPECT_EQ(err.str(), "") << c.name;
        } else {
            EXPECT_NE(err.str().find(c.says), std::string::npos) << c.name << ": " << err.str();
        }
    }
}

// A live calibration on the simulated input, which delivers its blocks as fast as the recorder
// takes them: saved for the device, then applied to its readings.
class ConsoleLiveCalibrationTest : public ConsoleCalibrationTest {
  protected:
    // The base goes first for the configuration folder. The driver is installed once sound_, built
    // with the fixture, exists, and its clock is set so that seconds of sound need not take
    // seconds of waiting.
    void SetUp() override {
        ConsoleCalibrationTest::SetUp();
        driver_ = sim::SimDriver::Install();
        driver_->SetClock(sim::Clock::AsFastAsBuffersReturn);
    }

    // An error in the arguments is reported as a failure of the test but does not stop it; the
    // options parsed so far are returned.
    TConsoleOptions Options(std::vector<std::string> arguments) {
        const TParsedOptions parsed = ParseConsoleOptions(arguments);
        EXPECT_EQ(parsed.Error, "");
        return parsed.Options;
    }

    // Joins the same parts as the program: Calibrate decides what to measure and what to do with
    // each reading, and the callback hands that to a live measurement. Returns Calibrate's status,
    // which is 1 when the store cannot be written.
    int CalibrateLive(const std::string& store, std::ostream& out, std::ostream& err) {
        driver_->SetInputSignal(0, sim::Signal::Sine(1000 / kCardFast, 16384));
        const TMeasurement live = [&](const TConsoleOptions& o, const TFineHandling& f) {
            return MeasureLive(o, out, err, f);
        };
        return Calibrate(Options({"--calibrate", "1000", "--seconds", "3"}),
                         settings::TCalibrationStore(store), live, out, err);
    }

    // Declared before driver_, so the fixture's hold on the driver is given up before the sound
    // context is destroyed.
    platform::TSoundContext sound_;
    std::shared_ptr<sim::SimDriver> driver_;
};

TEST_F(ConsoleLiveCalibrationTest, IsSavedForTheDeviceAndCorrectsItsReadings) {
    std::ostringstream out, err;
    ASSERT_EQ(CalibrateLive(ConfigFile(), out, err), 0) << err.str();
    ExpectTheCardsCorrection(out.str(), "^clock correction:");
    EXPECT_TRUE(out.str().ends_with(" ppm (3 s of 1000 Hz)\n")) << out.str();
    EXPECT_NE(err.str().find("saved for default at 48000 Hz in " + ConfigFile()), std::string::npos)
        << err.str();
    // Read through a fresh store, so the values come from the file and not from the object that
    // saved them.
    const auto saved = settings::TCalibrationStore(ConfigFile()).Find("default", 48000);
    ASSERT_TRUE(saved.Calibration) << saved.Problem;
    EXPECT_NEAR(saved.Calibration->Correction.Ppm, 37.0, 0.001);
    EXPECT_EQ(saved.Calibration->ReferenceHz, 1000.0);
    EXPECT_EQ(saved.Calibration->Seconds, 3.0);
    EXPECT_TRUE(std::regex_match(saved.Calibration->Date,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})")))
        << saved.Calibration->Date;

    // Another tone from the same fast card. A correction that merely forced readings to the 1000
    // Hz reference would fail here.
    driver_->SetInputSignal(0, sim::Signal::Sine(4567.8 / kCardFast, 16384));
    const TConsoleOptions measure = Options({"--measure", "--fine", "--csv", "--count", "2"});
    std::ostringstream readings, notes;
    TFineHandling fine;
    // The correction is looked up as a later run would do it, by device and rate from the saved
    // file, not handed over from the calibration above.
    fine.Correction = CorrectionInForce(measure, settings::TCalibrationStore(ConfigFile()), notes);
    ExpectTheCardsCorrection(notes.str(), "calibrated:");
    ASSERT_EQ(MeasureLive(measure, readings, notes, fine), 0) << notes.str();
    const auto frequencies = CsvFrequencies(readings.str());
    ASSERT_EQ(frequencies.size(), 2u) << readings.str();
    for (const double hz : frequencies) {
        EXPECT_NEAR(hz / 4567.8 - 1.0, 0.0, 0.1e-6) << hz;
    }
}

// A regular file stands where the folder would have to be, so saving must fail. The status is then
// 1, yet the correction still reaches standard output, so the measurement is not lost to the user.
TEST_F(ConsoleLiveCalibrationTest, ACalibrationThatCannotBeSavedIsStillShown) {
    WriteText(dir_.File("taken"), "a file where the folder should be");
    const std::string store = dir_.File("taken") + "/calibration.ini";
    std::ostringstream out, err;
    EXPECT_EQ(CalibrateLive(store, out, err), 1);
    ExpectTheCardsCorrection(out.str(), "^clock correction:");
    EXPECT_NE(err.str().find("could not save the calibration to " + store), std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace kolebnik::console
