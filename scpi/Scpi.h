#pragma once
// SCPI's program messages as a client sends them: a line holds units separated by ';', each a
// header (":MEASure:FREQuency?", "*IDN?") with its parameters after a blank, separated by ','.
// Headers match a table in short or long form, case-insensitive, with optional nodes; a unit
// without a leading ':' continues the path of the unit before it. Errors go into a queue with
// SCPI's numbers and texts. Pure: no input, no output.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolebnik::scpi {

// SCPI's not-a-number, the answer where a value is missing.
inline constexpr std::string_view kNotANumber = "9.91E37";

// The standard error numbers this side uses.
enum class TError : int {
    None = 0,
    Command = -100,
    InvalidCharacter = -101,
    Syntax = -102,
    DataType = -104,
    ParameterNotAllowed = -108,
    MissingParameter = -109,
    UndefinedHeader = -113,
    Execution = -200,
    SettingsConflict = -221,
    DataOutOfRange = -222,
    IllegalParameterValue = -224,
    DataStale = -230,
    QueueOverflow = -350,
    InputBufferOverrun = -363,
};

// The standard text of an error: "No error", "Undefined header", ...
std::string_view ErrorText(TError Error);

// A client's errors, oldest first, as SYSTem:ERRor? hands them out. When full, the newest
// entry becomes "Queue overflow" and later errors are lost until one is read, as SCPI has it.
class TErrorQueue {
  public:
    static constexpr std::size_t kCapacity = 16;

    // Detail, when given, follows the text after a ';': -230,"Data corrupt or stale;no signal".
    void Push(TError Error, std::string_view Detail = {});
    // The oldest entry taken out as it is answered: -113,"Undefined header"; 0,"No error"
    // when the queue is empty.
    std::string Next();
    void Clear() { FEntries.clear(); }
    std::size_t Size() const { return FEntries.size(); }

  private:
    std::deque<std::string> FEntries;
};

// One unit of a line. With Error set it did not parse and nothing else in it counts.
struct TUnit {
    bool Rooted = false;                  // the header began with ':'
    bool Common = false;                  // "*IDN?" and the like
    bool Query = false;                   // the header ends in '?'
    std::vector<std::string> Mnemonics;   // as typed: {"MEAS", "FREQ"}, {"*IDN"}
    std::vector<std::string> Parameters;  // trimmed; strings keep their quotes
    TError Error = TError::None;
};

// The units of one line (without its LF; a CR before it is dropped). ';' inside a quoted
// string separates nothing; empty units are skipped.
std::vector<TUnit> ParseLine(std::string_view Line);

// True when Typed (any case) is Mnemonic's short form (its capitals: "FREQ" of "FREQuency")
// or its long form.
bool MnemonicMatches(std::string_view Typed, std::string_view Mnemonic);

// A SCPI decimal number ("5", "-0.25", ".5e3", "+1E-2"); nullopt for anything else.
std::optional<double> DecimalNumber(std::string_view Text);

// The nodes a unit without a leading ':' starts from: those above the last one the unit
// before it named.
using TPath = std::vector<std::string>;

// A command table's headers, each written with its nodes in long form and the optional ones
// in brackets: "[SENSe]:FREQuency:MODE?", "SYSTem:ERRor:[NEXT]?", "*IDN?".
class THeaderTable {
  public:
    explicit THeaderTable(const std::vector<std::string_view>& Headers);

    // The index of the header that Unit names, and Path moved on for the next unit; nullopt
    // for none (the path is then left as it was). A header that is not found from the path is
    // looked for from the root, so "MEAS:FREQ?;FETC:SNR?" works as users write it.
    std::optional<std::size_t> Resolve(const TUnit& Unit, TPath& Path) const;

  private:
    struct TNode {
        std::string Mnemonic;
        bool Optional = false;
    };
    struct THeader {
        std::vector<TNode> Nodes;
        bool Query = false;
        bool Common = false;
    };

    // The index in Header.Nodes of the node that took the last of Typed; nullopt when Typed
    // is not this header.
    static std::optional<std::size_t> Match(const THeader& Header,
                                            const std::vector<std::string>& Typed);

    std::vector<THeader> FHeaders;
};

}  // namespace kolebnik::scpi
