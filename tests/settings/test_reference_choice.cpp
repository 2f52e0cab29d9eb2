/*
 * Checks that TReferenceStore keeps a choice, on or off with a frequency in Hz, in the [reference]
 * section of a shared settings file. Save is followed by Load and by a look at the file's text,
 * while hand-written files show what Load refuses. Whatever is missing or damaged must come back
 * as off, so a bad file never turns a reference on.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/ReferenceChoice.h"
#include "tests/settings/ConfigFileTest.h"

namespace kolebnik::settings {
namespace {

class ReferenceChoiceTest : public testing::ConfigFileTest {
  protected:
    ReferenceChoiceTest() : ConfigFileTest("settings.ini") {}
};

TEST_F(ReferenceChoiceTest, AChoiceSavedIsLoadedAndTheFilesOtherSectionsStay) {
    const TReferenceStore store(path.string());
    // No file exists yet, and that counts as an ordinary state: off, with no problem to report.
    EXPECT_FALSE(store.Load().Choice.On) << "nothing saved: no reference";
    EXPECT_EQ(store.Load().Problem, "");
    WriteFile("; mine\n[input]\ndevice=hw:1\n");
    std::string error;
    // The half hertz would be lost if the frequency were stored as a whole number.
    ASSERT_TRUE(store.Save({true, 10000.5}, error)) << error;
    TReferenceLookup loaded = store.Load();
    EXPECT_EQ(loaded.Problem, "");
    EXPECT_TRUE(loaded.Choice.On);
    EXPECT_EQ(loaded.Choice.Hz, 10000.5);
    ASSERT_TRUE(store.Save({false, 5000.0}, error)) << error;
    loaded = store.Load();
    EXPECT_FALSE(loaded.Choice.On);
    EXPECT_EQ(loaded.Choice.Hz, 5000.0) << "the frequency is kept while off";
    // The first save added the section after a blank line; the second changed its two values in
    // place, so there is one [reference] and the lines above it are untouched.
    EXPECT_EQ(FileText(), "; mine\n[input]\ndevice=hw:1\n\n[reference]\non=false\nhz=5000\n");
}

TEST_F(ReferenceChoiceTest, WhatIsNotAsSavedIsSaidAndNoReferenceIsUsed) {
    struct Case {
        const char* file;
        const char* problem;  // empty: no problem, and no reference
    };
    const std::string at = path.string();
    // A file without the section is fine, but once the section is there it must be complete: on
    // has to be a word the store knows, which yes is not, and hz a plain number above zero. The
    // last file fails earlier, at its unclosed header, and so gets a different message.
    const Case cases[] = {
        {"[input]\ndevice=hw:1\n", ""},
        {"[reference]\non=true\nhz=0\n", "is damaged"},
        {"[reference]\non=true\nhz=-10\n", "is damaged"},
        {"[reference]\non=yes\nhz=1000\n", "is damaged"},
        {"[reference]\non=true\n", "is damaged"},
        {"[reference]\non=true\nhz=@Variant(\\0\\0\\0\\x87)\n", "is damaged"},
        {"[reference\non=true\n", "is not a settings file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(c.file);
        const TReferenceLookup loaded = TReferenceStore(at).Load();
        EXPECT_FALSE(loaded.Choice.On);
        // An empty expected text would be found in any message, so the case without a problem
        // needs a comparison of its own.
        if (*c.problem == '\0') {
            EXPECT_EQ(loaded.Problem, "");
        } else {
            EXPECT_NE(loaded.Problem.find(c.problem), std::string::npos) << loaded.Problem;
            EXPECT_NE(loaded.Problem.find(at), std::string::npos) << loaded.Problem;
        }
    }
}

TEST_F(ReferenceChoiceTest, AFileThatCannotBeReadIsNotOverwritten) {
    // Both lines are malformed: the header lacks its bracket and the second line has no '='.
    const std::string broken = "[reference\nnot a line of settings\n";
    WriteFile(broken);
    std::string error;
    EXPECT_FALSE(TReferenceStore(path.string()).Save({true, 1000.0}, error));
    EXPECT_NE(error.find("not remembered"), std::string::npos) << error;
    // The error alone would not show that the file was spared, so its text is compared as well.
    EXPECT_EQ(FileText(), broken);
}

}  // namespace
}  // namespace kolebnik::settings
