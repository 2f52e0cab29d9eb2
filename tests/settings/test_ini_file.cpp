/*
 * Checks the settings-file format in memory, with no file touched. Parse turns text into a file
 * object or nothing, Value looks up one key of a section, Set changes a section, and Text gives
 * the whole file back for another Parse. NumberOf and NumberText convert between value text and
 * doubles.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/IniFile.h"

namespace kolebnik::settings {
namespace {

// Values as Qt's settings write them, and as a hand may.
TEST(IniFile, ValuesReadAsQtsSettingsWriteThem) {
    struct Case {
        const char* line;
        std::optional<std::string> text;
        bool typed;
    };
    // Spaces around a plain value are dropped, while quotes keep them. A leading @@ stands for one
    // '@', whereas a single '@' with a type name marks a typed value. The last line has only the
    // key w, so asking for v finds nothing.
    const Case cases[] = {
        {"v=37", "37", false},
        {"v = 0.004 ", "0.004", false},
        {"v=\"a, b\"", "a, b", false},
        {"v=\" padded \"", " padded ", false},
        {"v=say \\\"hi\\\"\\\\", "say \"hi\"\\", false},
        {"v=@@at", "@at", false},
        {"v=@Variant(\\0\\0\\0\\x7f)", "@Variant(\0\0\0x7f)", true},
        {"v=@Rect(1 2 3 4)", "@Rect(1 2 3 4)", true},
        {"w=1", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto file = TIniFile::Parse(std::string("[s]\n") + c.line + "\n");
        ASSERT_TRUE(file) << c.line;
        const std::optional<TIniValue> value = file->Value("s", "v");
        ASSERT_EQ(value.has_value(), c.text.has_value()) << c.line;
        if (value) {
            EXPECT_EQ(value->Typed, c.typed) << c.line;
            // For typed values only the flag is checked; their text is not compared.
            if (!c.typed) {
                EXPECT_EQ(value->Text, *c.text) << c.line;
            }
        }
    }
}

TEST(IniFile, WhatIsWrittenReadsBackAndOnlyTheSectionChanges) {
    const std::string before = "# mine\n[other]\nx=1\n\n[s]\nkeep=yes\nv=old\n\n[last]\ny=2\n";
    auto file = TIniFile::Parse(before);
    ASSERT_TRUE(file);
    // Gathers what needs care in one value: a leading space, comma, equals sign, quotes, backslash
    // and newline. Its '@' comes last and so stays single, unlike the one that starts "@start".
    const std::string tricky = " a,b=\"c\"\\d\n@";
    file->Set("s", {{"v", tricky}, {"n", NumberText(1e-5)}});
    file->Set("new/one", {{"v", "@start"}});
    // v is replaced where it stood, n follows it ahead of the blank line, and the new section goes
    // to the end. The '/' in its name is written as a backslash.
    EXPECT_EQ(file->Text(), "# mine\n[other]\nx=1\n\n[s]\nkeep=yes\nv=\"" +
                                std::string(" a,b=\\\"c\\\"\\\\d\\n@") +
                                "\"\nn=1e-05\n\n[last]\ny=2\n\n"
                                "[new\\one]\nv=@@start\n");
    const auto again = TIniFile::Parse(file->Text());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Value("s", "v")->Text, tricky);
    EXPECT_EQ(NumberOf(again->Value("s", "n")->Text), 1e-5);
    EXPECT_EQ(again->Value("new/one", "v")->Text, "@start");
    EXPECT_EQ(again->Value("s", "keep")->Text, "yes");
}

TEST(IniFile, WhatIsNoSettingsFileIsRefused) {
    // A header without its closing bracket, and a line with neither '=' nor a comment sign.
    for (const char* text : {"[open\nv=1\n", "[s]\nno value here\n"}) {
        EXPECT_FALSE(TIniFile::Parse(text)) << text;
    }
    // Accepted: empty text, comments alone, and keys ahead of the first section. Lines may end in
    // CR LF, and the CR must not become part of the value.
    for (const char* text : {"", "; only a comment\n\n", "v=1\r\n[s]\r\nw=2\r\n"}) {
        EXPECT_TRUE(TIniFile::Parse(text)) << text;
    }
    EXPECT_EQ(TIniFile::Parse("[s]\r\nw=2\r\n")->Value("s", "w")->Text, "2");
}

TEST(IniFile, NumbersAreWholeAndFinite) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // The whole text must be a number, so 1e3x is refused and not read as 1000. nan and inf are
    // refused although common parsers accept them.
    const Case cases[] = {{"37", 37.0},       {"-1.25e-3", -1.25e-3}, {"1e3x", std::nullopt},
                          {"", std::nullopt}, {"nan", std::nullopt},  {"inf", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(NumberOf(c.text), c.value) << c.text;
    }
}

}  // namespace
}  // namespace kolebnik::settings
