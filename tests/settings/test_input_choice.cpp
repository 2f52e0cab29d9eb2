/*
 * Checks that TInputChoiceStore remembers one input device in a settings file shared with other
 * sections. Save and Load run against a real file in a temporary folder, and the text is compared
 * where other content has to survive. Load returns an optional device and a Problem text, so
 * having no choice differs from having a file that cannot be read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/InputChoice.h"

namespace kolebnik::settings {
namespace {

namespace fs = std::filesystem;

class InputChoiceTest : public ::testing::Test {
  protected:
    // Only clears and names the folder, without creating it, so that a test can see whether a
    // lookup did. The process id and test name keep runs at the same time apart.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("kolebnik-input-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        path = folder / "kolebnik" / "settings.ini";
    }
    void TearDown() override { fs::remove_all(folder); }

    void WriteFile(const std::string& text) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // A file that is missing or cannot be opened gives an empty string, not an error.
    std::string FileText() const {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder;
    fs::path path;
};

TEST_F(InputChoiceTest, TheChoiceIsRememberedBesideOtherSettings) {
    const TInputChoiceStore store(path.string());
    EXPECT_EQ(store.Load().Device, std::nullopt);
    EXPECT_FALSE(fs::exists(folder)) << "looking writes nothing";
    WriteFile("[reference]\nchannel=right\n");
    std::string error;
    // Each save replaces the choice before it. The names hold commas, colons and quotes, which
    // have to come back unchanged.
    for (const std::string device : {"plughw:CARD=PCH,DEV=0", "tone:997.3", "a \"quoted\", name"}) {
        ASSERT_TRUE(store.Save(device, error)) << error;
        const TInputChoiceLookup found = store.Load();
        EXPECT_EQ(found.Device, device);
        EXPECT_EQ(found.Problem, "");
    }
    // 12 characters of header, 14 of channel line and the blank line that sets off the added
    // section: 27 in all.
    EXPECT_EQ(FileText().substr(0, 27), "[reference]\nchannel=right\n\n");
}

// A file that cannot be read is said, not taken from and not overwritten; an empty or
// typed value is no choice.
TEST_F(InputChoiceTest, AnUnusableFileIsSaidAndKept) {
    const TInputChoiceStore store(path.string());
    struct Case {
        const char* text;
        bool problem;
    };
    // The first header is never closed, so the file does not parse. The other two parse well and
    // only lack a usable device, which is no problem to report.
    const Case cases[] = {{"[input\ndevice=hw:1\n", true},
                          {"[input]\ndevice=\n", false},
                          {"[input]\ndevice=@Variant(\\0)\n", false}};
    for (const auto& c : cases) {
        WriteFile(c.text);
        const TInputChoiceLookup found = store.Load();
        EXPECT_EQ(found.Device, std::nullopt) << c.text;
        EXPECT_EQ(found.Problem.empty(), !c.problem) << found.Problem;
        if (c.problem) {
            std::string error;
            EXPECT_FALSE(store.Save("hw:2", error));
            EXPECT_NE(error.find(path.string()), std::string::npos) << error;
            // The refused save has to leave the file exactly as it was, for its owner to repair.
            EXPECT_EQ(FileText(), c.text);
        }
    }
}

}  // namespace
}  // namespace kolebnik::settings
