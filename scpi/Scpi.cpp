/*
 * Turns a line of text into units and finds each unit's row in a command table. ParseLine cuts at
 * ';' and ParseUnit splits a unit into header and parameters, leaving any failure in the unit's
 * Error while the other units are still parsed. Resolve then looks up the mnemonics and returns
 * the row's index. The caller carries the TPath from one unit to the next, so the units of a line
 * have to be resolved in their order. The error queue stands apart: it holds what is pushed, and
 * the parser pushes nothing.
 */
#include "scpi/Scpi.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kolebnik::scpi {
namespace {

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

bool IsLetter(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

// Changes ASCII letters alone and ignores the locale, so a header matches the same way on every
// machine.
char Upper(char C) {
    return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}

bool SameLetters(std::string_view One, std::string_view Other) {
    // Both ends are given to equal, so texts of different length differ: "FRE" is not "FREQ".
    return std::equal(One.begin(), One.end(), Other.begin(), Other.end(),
                      [](char A, char B) { return Upper(A) == Upper(B); });
}

std::string_view Trimmed(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && IsBlank(Text.back())) {
        Text.remove_suffix(1);
    }
    return Text;
}

// Text cut at each Separator that stands outside a quoted string ('...' or "..."; a doubled
// quote inside one is part of it). Unterminated tells that a string ran to the end.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view Text, char Separator,
                                                 bool& Unterminated) {
    std::vector<std::string_view> pieces;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t k = 0; k < Text.size(); ++k) {
        const char c = Text[k];
        if (quote != 0) {
            // A doubled quote needs no case of its own: its first half closes the string and its
            // second opens it again at once, with no character between where a separator could be
            // taken.
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == Separator) {
            pieces.push_back(Text.substr(start, k - start));
            start = k + 1;
        }
    }
    // The last piece is added even when it is empty, so "1," gives "1" and "", and an empty Text
    // gives one empty piece. Callers rely on this to notice a missing name or parameter. The
    // pieces are views into Text and live no longer than it does.
    pieces.push_back(Text.substr(start));
    Unterminated = quote != 0;
    return pieces;
}

// A control character or a byte beyond ASCII outside a string: no program message has one.
bool HasInvalidCharacter(std::string_view Unit) {
    char quote = 0;
    for (const char c : Unit) {
        // Where char is signed, a byte from 0x80 up is negative; as unsigned it compares above
        // 0x7f as meant.
        const auto byte = static_cast<unsigned char>(c);
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if ((byte < 0x20 && c != '\t') || byte >= 0x7f) {
            return true;
        }
    }
    return false;
}

bool IsMnemonic(std::string_view Text) {
    return !Text.empty() && IsLetter(Text.front()) &&
           std::all_of(Text.begin(), Text.end(),
                       [](char C) { return IsLetter(C) || IsDigit(C) || C == '_'; });
}

// The header into Unit; false when it is not one.
bool ParseHeader(std::string_view Header, TUnit& Unit) {
    // The '?' goes first, so that what remains is names alone: "*IDN?" leaves "*IDN" with Query
    // set.
    Unit.Query = Header.ends_with('?');
    if (Unit.Query) {
        Header.remove_suffix(1);
    }
    if (Header.starts_with('*')) {
        Unit.Common = true;
        // The star stays in the mnemonic, because the table keeps it in its node too and the two
        // are compared whole.
        Unit.Mnemonics.emplace_back(Header);
        return Header.size() > 1 && std::all_of(Header.begin() + 1, Header.end(), IsLetter);
    }
    Unit.Rooted = Header.starts_with(':');
    if (Unit.Rooted) {
        Header.remove_prefix(1);
    }
    bool unterminated = false;
    // An empty name fails IsMnemonic, which rejects "MEAS::FREQ", a lone ":" and a lone "?". Names
    // found before the bad one stay in Unit, so a caller has to look at the result first.
    for (const std::string_view mnemonic : SplitOutsideQuotes(Header, ':', unterminated)) {
        if (!IsMnemonic(mnemonic)) {
            return false;
        }
        Unit.Mnemonics.emplace_back(mnemonic);
    }
    return true;
}

// Expects Text trimmed and not empty, as ParseLine passes it. The first blank ends the header:
// "VOLT 1, 'a,b'" gives the mnemonic VOLT and the parameters "1" and "'a,b'".
TUnit ParseUnit(std::string_view Text) {
    TUnit unit;
    if (HasInvalidCharacter(Text)) {
        unit.Error = TError::InvalidCharacter;
        return unit;
    }
    // With no blank this is Text.size(), so the whole unit is the header and the rest is empty.
    const auto blank =
        static_cast<std::size_t>(std::find_if(Text.begin(), Text.end(), IsBlank) - Text.begin());
    if (!ParseHeader(Text.substr(0, blank), unit)) {
        unit.Error = TError::Syntax;
        return unit;
    }
    const std::string_view rest = Trimmed(Text.substr(std::min(blank, Text.size())));
    if (rest.empty()) {
        return unit;
    }
    bool unterminated = false;
    for (const std::string_view parameter : SplitOutsideQuotes(rest, ',', unterminated)) {
        const std::string_view trimmed = Trimmed(parameter);
        // A gap between commas is an error and not an empty parameter: "1,,2" and "1," both end
        // here.
        if (trimmed.empty()) {
            unit.Error = TError::Syntax;
            return unit;
        }
        unit.Parameters.emplace_back(trimmed);
    }
    // Looked at after the loop, so the parameters are already filled in when an open string turns
    // the unit into a syntax error.
    if (unterminated) {
        unit.Error = TError::Syntax;
    }
    return unit;
}

// The short form: the capitals of the long form, "FREQ" of "FREQuency".
std::string_view ShortForm(std::string_view Mnemonic) {
    // A mnemonic without small letters is its own short form: "NEXT" and "*IDN" come back whole.
    const auto lower =
        std::find_if(Mnemonic.begin(), Mnemonic.end(), [](char C) { return C >= 'a' && C <= 'z'; });
    return Mnemonic.substr(0, static_cast<std::size_t>(lower - Mnemonic.begin()));
}

}  // namespace

std::string_view ErrorText(TError Error) {
    switch (Error) {
        case TError::None:
            return "No error";
        case TError::Command:
            return "Command error";
        case TError::InvalidCharacter:
            return "Invalid character";
        case TError::Syntax:
            return "Syntax error";
        case TError::DataType:
            return "Data type error";
        case TError::ParameterNotAllowed:
            return "Parameter not allowed";
        case TError::MissingParameter:
            return "Missing parameter";
        case TError::UndefinedHeader:
            return "Undefined header";
        case TError::Execution:
            return "Execution error";
        case TError::SettingsConflict:
            return "Settings conflict";
        case TError::DataOutOfRange:
            return "Data out of range";
        case TError::IllegalParameterValue:
            return "Illegal parameter value";
        case TError::DataStale:
            return "Data corrupt or stale";
        case TError::QueueOverflow:
            return "Queue overflow";
        case TError::InputBufferOverrun:
            return "Input buffer overrun";
    }
    // Reached by a value outside the enumerators, which a cast can produce; it gets the general
    // text.
    return "Command error";
}

// The entry is built as the client will read it, so Next only hands it over. UndefinedHeader with
// the detail a"b becomes -113,"Undefined header;a""b".
void TErrorQueue::Push(TError Error, std::string_view Detail) {
    std::string entry =
        std::to_string(static_cast<int>(Error)) + ",\"" + std::string(ErrorText(Error));
    if (!Detail.empty()) {
        // A quote inside a string is doubled.
        entry += ';';
        for (const char c : Detail) {
            entry += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
    }
    entry += '"';
    if (FEntries.size() < kCapacity) {
        FEntries.push_back(std::move(entry));
        return;
    }
    // The 17th push lands here and overwrites the 16th entry. The 15 older ones stay, and further
    // pushes write the same overflow entry again.
    FEntries.back() = std::to_string(static_cast<int>(TError::QueueOverflow)) + ",\"" +
                      std::string(ErrorText(TError::QueueOverflow)) + '"';
}

std::string TErrorQueue::Next() {
    if (FEntries.empty()) {
        return "0,\"No error\"";
    }
    std::string entry = std::move(FEntries.front());
    FEntries.pop_front();
    return entry;
}

std::vector<TUnit> ParseLine(std::string_view Line) {
    // One CR is dropped; another one outside a string makes its unit an InvalidCharacter error.
    if (Line.ends_with('\r')) {
        Line.remove_suffix(1);
    }
    std::vector<TUnit> units;
    bool unterminated = false;
    // The flag is not read here: a string left open runs to the end of the line, so it lies in the
    // last unit, where ParseUnit meets it again and sets the error.
    for (const std::string_view text : SplitOutsideQuotes(Line, ';', unterminated)) {
        if (!Trimmed(text).empty()) {
            units.push_back(ParseUnit(Trimmed(text)));
        }
    }
    return units;
}

// Nothing between the two forms matches: for "FREQuency", "freq" and "FREQUENCY" do, "FREQU" does
// not.
bool MnemonicMatches(std::string_view Typed, std::string_view Mnemonic) {
    return SameLetters(Typed, Mnemonic) || SameLetters(Typed, ShortForm(Mnemonic));
}

std::optional<double> DecimalNumber(std::string_view Text) {
    // from_chars reads "inf", "nan" and hexadecimal too, and no '+': SCPI's shape is checked
    // here first.
    std::size_t k = 0;
    if (k < Text.size() && (Text[k] == '+' || Text[k] == '-')) {
        ++k;
    }
    const std::size_t mantissa = k;
    std::size_t digits = 0;
    for (; k < Text.size() && (IsDigit(Text[k]) || Text[k] == '.'); ++k) {
        digits += IsDigit(Text[k]) ? 1u : 0u;
    }
    const std::string_view body = Text.substr(mantissa, k - mantissa);
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and
    // "1.2.3" do not.
    if (digits == 0 || std::count(body.begin(), body.end(), '.') > 1) {
        return std::nullopt;
    }
    if (k < Text.size() && Upper(Text[k]) == 'E') {
        ++k;
        if (k < Text.size() && (Text[k] == '+' || Text[k] == '-')) {
            ++k;
        }
        const std::size_t exponent = k;
        while (k < Text.size() && IsDigit(Text[k])) {
            ++k;
        }
        // An 'E' has to be followed by digits, so "1E" and "1E+" are refused.
        if (k == exponent) {
            return std::nullopt;
        }
    }
    // Anything left over refuses the whole text, such as the unit in "5 Hz" or a trailing blank;
    // callers pass trimmed text.
    if (k != Text.size()) {
        return std::nullopt;
    }
    const std::string_view number = Text.starts_with('+') ? Text.substr(1) : Text;
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number of the right shape can still be too large for a double: "1E999" gives nullopt, not
    // infinity.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

THeaderTable::THeaderTable(const std::vector<std::string_view>& Headers) {
    for (std::string_view text : Headers) {
        THeader header;
        // The '?' is removed before the nodes are cut; otherwise "[NEXT]?" would not end in ']'
        // and would not count as optional.
        header.Query = text.ends_with('?');
        if (header.Query) {
            text.remove_suffix(1);
        }
        header.Common = text.starts_with('*');
        bool unterminated = false;
        for (std::string_view node : SplitOutsideQuotes(text, ':', unterminated)) {
            const bool optional = node.starts_with('[') && node.ends_with(']');
            if (optional) {
                node = node.substr(1, node.size() - 2);
            }
            header.Nodes.push_back({std::string(node), optional});
        }
        FHeaders.push_back(std::move(header));
    }
}

std::optional<std::size_t> THeaderTable::Match(const THeader& Header,
                                               const std::vector<std::string>& Typed) {
    // Depth-first over the optional nodes, taken or left out; tables are a few nodes deep.
    struct TStep {
        std::size_t Node;
        std::size_t Word;
        std::optional<std::size_t> Last;
    };
    // A stack of positions still to try. Each step moves one node on, so the search ends; Last is
    // the node that took the latest word.
    std::vector<TStep> steps{{0, 0, std::nullopt}};
    while (!steps.empty()) {
        const TStep step = steps.back();
        steps.pop_back();
        if (step.Node == Header.Nodes.size()) {
            // All nodes are used up, so the words have to be as well; a longer header typed by the
            // client is no match.
            if (step.Word == Typed.size()) {
                return step.Last;
            }
            continue;
        }
        const TNode& node = Header.Nodes[step.Node];
        // Pushed before the taken branch and therefore tried after it. For FREQ:MODE against
        // [SENSe]:FREQuency:MODE, SENSe is left out, FREQ takes node 1 and MODE node 2, so Match
        // returns 2.
        if (node.Optional) {
            steps.push_back({step.Node + 1, step.Word, step.Last});
        }
        if (step.Word < Typed.size() && MnemonicMatches(Typed[step.Word], node.Mnemonic)) {
            steps.push_back({step.Node + 1, step.Word + 1, step.Node});
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> THeaderTable::Resolve(const TUnit& Unit, TPath& Path) const {
    const auto find = [&](const std::vector<std::string>& Typed)
        -> std::optional<std::pair<std::size_t, std::size_t>> {
        for (std::size_t k = 0; k < FHeaders.size(); ++k) {
            const THeader& header = FHeaders[k];
            // A command and its query are separate rows, so "FREQ" does not find "FREQ?". Among
            // rows that match, the first in the table wins.
            if (header.Query != Unit.Query || header.Common != Unit.Common) {
                continue;
            }
            if (const auto last = Match(header, Typed)) {
                return std::pair(k, *last);
            }
        }
        return std::nullopt;
    };
    std::optional<std::pair<std::size_t, std::size_t>> found;
    // The path is tried before the root, so a name that exists in both places means the one beside
    // the previous unit.
    if (!Unit.Rooted && !Unit.Common && !Path.empty()) {
        std::vector<std::string> typed = Path;
        typed.insert(typed.end(), Unit.Mnemonics.begin(), Unit.Mnemonics.end());
        found = find(typed);
    }
    if (!found) {
        found = find(Unit.Mnemonics);
    }
    if (!found) {
        return std::nullopt;
    }
    // A common command leaves the path where it was.
    if (!Unit.Common) {
        const THeader& header = FHeaders[found->first];
        Path.clear();
        // Keeps the nodes above the last one matched, including optional ones the client left out.
        // After FREQ:MODE? on [SENSe]:FREQuency:MODE? the path is SENSe, FREQuency, and a
        // following "MODE?" resolves to the same row.
        for (std::size_t k = 0; k < found->second; ++k) {
            Path.push_back(header.Nodes[k].Mnemonic);
        }
    }
    return found->first;
}

}  // namespace kolebnik::scpi
