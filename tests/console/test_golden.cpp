/*
 * Runs the console's --measure on each .wav recording in the golden folder and compares its CSV
 * output with the file stored beside the recording. The plain run must match character for
 * character, while the --fine run is cut into rows and fields and compared number by number within
 * tolerances. Both comparisons loop over the recordings found, so with an empty folder they would
 * pass without checking anything; the test of the file count rules that out. A failed ASSERT ends
 * its test at that recording, whereas a failed EXPECT lets the remaining ones run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/console/ConsoleTestSupport.h"

// The golden files (tests/golden, written by scripts/golden.sh): every estimator change shows
// its effect on them here, and on purpose as a diff of their CSV files.
namespace kolebnik::console {
namespace {

using testing::Lines;
using testing::RunConsoleWith;

constexpr const char* kRegenerate =
    "if the change is meant, run scripts/golden.sh <build dir> and read the diff";

std::vector<std::filesystem::path> GoldenFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(KOLEBNIK_GOLDEN_DIR)) {
        if (entry.path().extension() == ".wav") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no specified order; sorting makes the recordings run in the same
    // order each time.
    std::sort(files.begin(), files.end());
    return files;
}

// A file that cannot be opened reads as empty text, not as an error.
std::string Contents(const std::filesystem::path& Path) {
    std::ifstream in(Path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With Kind "fine", tone.wav becomes tone.fine.csv in the same folder.
std::filesystem::path Expected(const std::filesystem::path& Wav, const char* Kind) {
    std::filesystem::path path = Wav;
    return path.replace_extension(std::string(".") + Kind + ".csv");
}

std::vector<std::string> Fields(const std::string& Row) {
    std::vector<std::string> fields;
    std::stringstream in(Row);
    for (std::string field; std::getline(in, field, ',');) {
        fields.push_back(field);
    }
    // getline yields no field after a final comma: "a,b," gives a and b, and the empty third is
    // added here.
    if (!Row.empty() && Row.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

// An empty field means no value, which is kept apart from zero; text that is no number makes stod
// throw.
std::optional<double> Number(const std::string& Field) {
    return Field.empty() ? std::nullopt : std::optional(std::stod(Field));
}

TEST(GoldenFiles, ThereAreSome) {
    EXPECT_GE(GoldenFiles().size(), 7u);
}

TEST(GoldenFiles, TheCounterGivesExactlyWhatItGave) {
    for (const auto& wav : GoldenFiles()) {
        SCOPED_TRACE(wav.filename().string());
        const auto run = RunConsoleWith({"--measure", "--input", wav.string(), "--csv"});
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, Contents(Expected(wav, "classic"))) << kRegenerate;
    }
}

// time, frequency_hz, uncertainty_hz, snr_db, status: the same rows and statuses, each
// frequency within the larger of the two uncertainties, the SNR within half a decibel.
TEST(GoldenFiles, TheFineReadingsAgreeWithinTheirUncertainty) {
    for (const auto& wav : GoldenFiles()) {
        SCOPED_TRACE(wav.filename().string());
        const auto run = RunConsoleWith({"--measure", "--input", wav.string(), "--fine", "--csv"});
        ASSERT_EQ(run.Status, 0) << run.Err;
        const auto rows = Lines(run.Out);
        const auto expected = Lines(Contents(Expected(wav, "fine")));
        ASSERT_EQ(rows.size(), expected.size()) << run.Out << kRegenerate;
        EXPECT_EQ(rows.front(), expected.front());
        // Row 0 is the header, already compared as text.
        for (std::size_t k = 1; k < rows.size(); ++k) {
            const auto got = Fields(rows[k]);
            const auto want = Fields(expected[k]);
            ASSERT_EQ(got.size(), 5u) << rows[k];
            ASSERT_EQ(want.size(), 5u) << expected[k];
            // Time and status are compared as text, so 0.5 and 0.50 would differ.
            EXPECT_EQ(got[0], want[0]);
            EXPECT_EQ(got[4], want[4])
                << rows[k] << " against " << expected[k] << "; " << kRegenerate;
            const auto frequency = Number(got[1]);
            const auto wanted = Number(want[1]);
            // Past this line both rows have a frequency or neither has, so testing one covers
            // both.
            ASSERT_EQ(frequency.has_value(), wanted.has_value()) << rows[k];
            if (frequency) {
                const double allowed = std::max(*Number(got[2]), *Number(want[2]));
                EXPECT_LE(std::abs(*frequency - *wanted), allowed)
                    << rows[k] << " against " << expected[k] << "; " << kRegenerate;
            }
            if (const auto snr = Number(got[3])) {
                EXPECT_NEAR(*snr, *Number(want[3]), 0.5) << rows[k];
            }
        }
    }
}

}  // namespace
}  // namespace kolebnik::console
