/*
 * Checks the SCPI layer from text line to table index, and separately the error queue that reports
 * failures. ParseLine cuts a line into units, and THeaderTable::Resolve turns each unit into the
 * position of its header in the list the table was built from. Resolve also reads and updates a
 * TPath, so the units of one line must be resolved in order with the same path, and each new line
 * starts with a fresh one. Most cases are rows of a local table run by one loop, with the input
 * printed on failure; a pseudo-random run covers input nobody would write down.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/Scpi.h"

namespace kolebnik::scpi {
namespace {

std::string Joined(const std::vector<std::string>& Parts, const char* Separator) {
    std::string joined;
    for (const std::string& part : Parts) {
        // The separator goes in front of a part once there is text before it, so a single part
        // comes out bare and an empty list gives an empty string.
        joined += (joined.empty() ? "" : Separator) + part;
    }
    return joined;
}

// A unit as text: "R" rooted, "*" common, "?" query, then the mnemonics and the parameters,
// or the error's number when it did not parse.
std::string Described(const TUnit& Unit) {
    // A failed unit is shown by its number alone, so the expected rows say nothing about what its
    // other fields hold.
    if (Unit.Error != TError::None) {
        return std::to_string(static_cast<int>(Unit.Error));
    }
    // The space before the mnemonics is there even when no flag is set, which is why a plain
    // command is expected as " FREQ:MODE (FINE)" with a leading blank. A common header keeps its
    // asterisk in the mnemonic as well, so "*IDN?" reads "*? *IDN".
    std::string text = std::string(Unit.Rooted ? "R" : "") + (Unit.Common ? "*" : "") +
                       (Unit.Query ? "?" : "") + " " + Joined(Unit.Mnemonics, ":");
    if (!Unit.Parameters.empty()) {
        text += " (" + Joined(Unit.Parameters, "|") + ")";
    }
    return text;
}

TEST(ScpiLine, SplitsUnitsHeadersAndParameters) {
    struct Case {
        std::string line;
        std::vector<std::string> units;
    };
    // Empty units vanish without an error: "*IDN?;;*OPC?;" gives two units, not four. Letter case
    // is kept as typed. An unclosed quote takes the rest of the line with it, so "X 'open;*OPC?"
    // is one failed unit, while a bad byte outside a string spoils just its own unit.
    const Case cases[] = {
        {"*IDN?", {"*? *IDN"}},
        {"*rst", {"* *rst"}},
        {":MEAS:FREQ?", {"R? MEAS:FREQ"}},
        {"meas:freq?\r", {"? meas:freq"}},
        {"FREQ:MODE FINE", {" FREQ:MODE (FINE)"}},
        {"  FREQ:MODE \t COUN  ", {" FREQ:MODE (COUN)"}},
        {"CAL:CLOC? 1000, 30", {"? CAL:CLOC (1000|30)"}},
        {"FETC:FREQ?;UNC?; :SNR?", {"? FETC:FREQ", "? UNC", "R? SNR"}},
        {"*IDN?;;*OPC?;", {"*? *IDN", "*? *OPC"}},
        {"", {}},
        {"   \r", {}},
        // A separator inside a string separates nothing; its quotes stay.
        {"X \"a;b,c\",'d'", {" X (\"a;b,c\"|'d')"}},
        {"X \"say \"\"hi\"\"\";*OPC?", {" X (\"say \"\"hi\"\"\")", "*? *OPC"}},
        // What does not parse: the unit's error, the others go on.
        {"MEAS:FREQ!?", {"-102"}},
        {"FETC::FREQ?", {"-102"}},
        {"FETC:FREQ:?", {"-102"}},
        {":", {"-102"}},
        {"?", {"-102"}},
        {"*", {"-102"}},
        {"*ID1?", {"-102"}},
        {"1FREQ?", {"-102"}},
        {"FREQ:MODE FINE,", {"-102"}},
        {"FREQ:MODE ,FINE", {"-102"}},
        {"X 'open;*OPC?", {"-102"}},
        {"*IDN?\x01;*OPC?", {"-101", "*? *OPC"}},
        {"FREQ\xc3\xa9?", {"-101"}},
        {"X \"\xc3\xa9\"", {" X (\"\xc3\xa9\")"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> units;
        for (const TUnit& unit : ParseLine(c.line)) {
            units.push_back(Described(unit));
        }
        // Comparing whole vectors also checks the number of units and their order.
        EXPECT_EQ(units, c.units) << c.line;
    }
}

// Bytes of every kind, SCPI's own characters most: whatever a line holds, each unit either
// carries an error or is well formed, and resolving it never reads past the table.
TEST(ScpiLine, AnyBytesGiveWellFormedUnitsOrErrors) {
    // A character listed twice is drawn twice as often. The literal has to end after \xff, since a
    // hex escape takes in every hex digit that follows and the F of FREQ is one.
    const std::string alphabet = std::string("::;;??**\"\"'',,  \t\r\n\x01\x7f\xff") +
                                 "FREQfreqMEASmeas*IDN0123456789.eE+-_[]";
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;  // a fixed sequence, the same on every run
        // Unsigned arithmetic wraps at 32 bits by definition. The low bits of such a generator
        // repeat after short periods, so they are dropped before the callers take a remainder.
        return seed >> 8;
    };
    const THeaderTable table({"*IDN?", "MEASure:FREQuency?", "[SENSe]:FREQuency:MODE"});
    for (int line = 0; line < 20000; ++line) {
        std::string text(next() % 40, ' ');
        for (char& c : text) {
            c = alphabet[next() % alphabet.size()];
        }
        // Shared by the units of this line, so Resolve is also tried from whatever paths earlier
        // random units left.
        TPath path;
        for (const TUnit& unit : ParseLine(text)) {
            if (unit.Error != TError::None) {
                continue;
            }
            ASSERT_FALSE(unit.Mnemonics.empty()) << text;
            for (const std::string& mnemonic : unit.Mnemonics) {
                ASSERT_FALSE(mnemonic.empty()) << text;
            }
            for (const std::string& parameter : unit.Parameters) {
                // Must come before the two checks below, because front() and back() are undefined
                // on an empty string.
                ASSERT_FALSE(parameter.empty()) << text;
                ASSERT_NE(parameter.front(), ' ') << text;
                ASSERT_NE(parameter.back(), ' ') << text;
            }
            // The condition tests whether there is a result, not its value, so index 0 counts as
            // found. The bound of 3 is the number of headers in the table above and has to change
            // with it.
            if (const auto found = table.Resolve(unit, path)) {
                ASSERT_LT(*found, 3u) << text;
            }
        }
    }
}

TEST(ScpiLine, MnemonicsMatchTheirShortAndLongFormInAnyCase) {
    struct Case {
        std::string_view typed;
        std::string_view mnemonic;
        bool matches;
    };
    // The capitals of the second column are the short form and the whole word is the long form;
    // nothing in between matches. So "STAT" fits STATus but not STATIstics, whose short form is
    // "STATI".
    const Case cases[] = {
        {"FREQ", "FREQuency", true},      {"freq", "FREQuency", true},
        {"FrEqUeNcY", "FREQuency", true}, {"FREQU", "FREQuency", false},
        {"FRE", "FREQuency", false},      {"FREQUENCYX", "FREQuency", false},
        {"NEXT", "NEXT", true},           {"NEX", "NEXT", false},
        {"*idn", "*IDN", true},           {"STAT", "STATus", true},
        {"STAT", "STATIstics", false},    {"STATI", "STATIstics", true},
        {"", "FREQuency", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MnemonicMatches(c.typed, c.mnemonic), c.matches)
            << c.typed << " / " << c.mnemonic;
    }
}

TEST(ScpiLine, DecimalNumbersAreReadInScpisShapeAlone) {
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    // An empty pair of braces means no value. The whole text has to be a number, so "5 Hz" and
    // "1.2.3" give none, and neither does "1e999", which is too large for a double.
    const Case cases[] = {
        {"5", 5.0},      {"-0.25", -0.25}, {"+1E-2", 0.01}, {".5e3", 500.0}, {"5.", 5.0},
        {"1e+2", 100.0}, {"", {}},         {"+", {}},       {".", {}},       {"1.2.3", {}},
        {"1e", {}},      {"1e+", {}},      {"inf", {}},     {"nan", {}},     {"0x10", {}},
        {"5 Hz", {}},    {"1e999", {}},    {"--1", {}},     {"FINE", {}},    {"1,5", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecimalNumber(c.text), c.value) << c.text;
    }
}

// The units of one line run through the table in turn, each from the path the one before
// left; a header not found from the path is looked for from the root.
TEST(ScpiHeaders, ResolveWithOptionalNodesAndTheCurrentPath) {
    // Expected results are positions in this list, so an inserted header shifts every number after
    // it. A command and its query are separate entries, as with 5 and 6.
    const THeaderTable table({
        "*IDN?",                        // 0
        "SYSTem:ERRor:[NEXT]?",         // 1
        "MEASure:FREQuency?",           // 2
        "FETCh:FREQuency?",             // 3
        "FETCh:SNR?",                   // 4
        "[SENSe]:FREQuency:MODE",       // 5
        "[SENSe]:FREQuency:MODE?",      // 6
        "[SENSe]:FREQuency:TIMeout",    // 7
        "[SENSe]:FREQuency:CLOCk:PPM",  // 8
    });
    // Lies outside the valid positions, which start at 0.
    constexpr int kNone = -1;
    struct Case {
        std::string line;
        std::vector<int> found;
    };
    // In "SYST:ERR?;ERR?;NEXT?" the first unit leaves the path at SYST, so ERR? is found there,
    // but NEXT? is neither under SYST nor at the root. A common command leaves the path alone:
    // SNR? after "FETC:FREQ?;*IDN?" still resolves to 4. A leading colon drops the path, so
    // ":SNR?" finds nothing.
    const Case cases[] = {
        {"*IDN?", {0}},
        {"*IDN", {kNone}},
        {"SYST:ERR?", {1}},
        {"system:error:next?", {1}},
        {"SYST:ERR:NEXT", {kNone}},
        {"SYST:ERR?;ERR?;NEXT?", {1, 1, kNone}},
        {"MEAS:FREQ?", {2}},
        {"MEAS?", {kNone}},
        {"FREQ:MODE FINE", {5}},
        {"SENS:FREQ:MODE FINE", {5}},
        {":SENSe:FREQuency:MODE?", {6}},
        {"SENS:MODE?", {kNone}},
        {"FREQ:MODE FINE;MODE?;TIM 2", {5, 6, 7}},
        {"FREQ:CLOC:PPM 3;:FREQ:MODE?", {8, 6}},
        {"FETC:FREQ?;SNR?", {3, 4}},
        {"FETC:FREQ?;*IDN?;SNR?", {3, 0, 4}},
        {"MEAS:FREQ?;FETC:SNR?", {2, 4}},
        {"FETC:FREQ?;:SNR?", {3, kNone}},
        {"BOGUS;FETC:SNR?", {kNone, 4}},
    };
    for (const Case& c : cases) {
        TPath path;
        std::vector<int> found;
        for (const TUnit& unit : ParseLine(c.line)) {
            const std::optional<std::size_t> index = table.Resolve(unit, path);
            // A failed unit is recorded and the loop goes on, which lets "BOGUS;FETC:SNR?" show
            // that later units still resolve.
            found.push_back(index ? static_cast<int>(*index) : kNone);
        }
        EXPECT_EQ(found, c.found) << c.line;
    }
}

TEST(ScpiErrors, TheQueueHandsOutItsEntriesOldestFirstWithTheStandardTexts) {
    TErrorQueue queue;
    // Reading an empty queue is allowed and gives the zero entry, which the checks below use as
    // proof that nothing is left.
    EXPECT_EQ(queue.Next(), "0,\"No error\"");
    queue.Push(TError::UndefinedHeader);
    queue.Push(TError::DataStale, "no input");
    // The detail follows the standard text after a semicolon, inside the same quotes, so its own
    // quotes come back doubled.
    queue.Push(TError::IllegalParameterValue, "give \"FINE\"");
    EXPECT_EQ(queue.Next(), "-113,\"Undefined header\"");
    EXPECT_EQ(queue.Next(), "-230,\"Data corrupt or stale;no input\"");
    EXPECT_EQ(queue.Next(), "-224,\"Illegal parameter value;give \"\"FINE\"\"\"");
    EXPECT_EQ(queue.Next(), "0,\"No error\"");

    // Full, the newest entry says the queue overflowed, and no more get in until one is read.
    for (int k = 0; k < 20; ++k) {
        // The count of 20 has to stay above kCapacity, or the queue would never overflow here.
        queue.Push(TError::Syntax);
    }
    EXPECT_EQ(queue.Size(), TErrorQueue::kCapacity);
    // Reads all entries but the last: the overflow mark took the place of the newest one, so
    // kCapacity - 1 syntax errors remain ahead of it.
    for (std::size_t k = 0; k + 1 < TErrorQueue::kCapacity; ++k) {
        EXPECT_EQ(queue.Next(), "-102,\"Syntax error\"");
    }
    EXPECT_EQ(queue.Next(), "-350,\"Queue overflow\"");
    EXPECT_EQ(queue.Next(), "0,\"No error\"");
    queue.Push(TError::Execution);
    // Discards the unread entry, so the next read finds the queue empty.
    queue.Clear();
    EXPECT_EQ(queue.Next(), "0,\"No error\"");
}

}  // namespace
}  // namespace kolebnik::scpi
