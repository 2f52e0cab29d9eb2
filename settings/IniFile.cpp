/*
 * Holds INI text as sections of raw lines and decodes keys and values only while one is looked up
 * or replaced. Parse cuts the text into FSections, whose first entry is the nameless part before
 * any header. Value unescapes lines as it searches them, Set takes out and inserts whole lines,
 * and Text joins everything again, so untouched lines are never rewritten. The escaping helpers
 * work in opposite pairs, with UTF-16 in between for names because Qt's escapes there count UTF-16
 * units. Changes stay in memory until the caller writes out Text.
 */
#include "settings/IniFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace kolebnik::settings {
namespace {

constexpr std::u16string_view kReplacement = u"\uFFFD";

// '\r' is trimmed too, so a line ending in CR LF reads like any other, while the stored line keeps
// its '\r'. Text of blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Lenient, as Qt's strings are: a byte that starts no valid sequence stands for U+FFFD.
std::u16string Utf16Of(std::string_view Utf8) {
    std::u16string units;
    for (std::size_t i = 0; i < Utf8.size();) {
        const auto lead = static_cast<unsigned char>(Utf8[i]);
        // The high bits of the lead byte give the length: 0xD0 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x80 fits no form and gets 0.
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1Fu
                        : length == 3 ? lead & 0x0Fu
                                      : lead & 0x07u;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= Utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(Utf8[i + static_cast<std::size_t>(k)]);
            valid = (next >> 6) == 0x2;
            code = (code << 6) | (next & 0x3Fu);
        }
        valid = valid && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        // Only the one byte is skipped, so a valid character right after a broken sequence is
        // still read.
        if (!valid) {
            units += kReplacement;
            ++i;
            continue;
        }
        // UTF-16 needs two units above U+FFFF: for U+1F3B5 the rest is 0xF3B5, which splits into
        // 0xD83C and 0xDFB5.
        if (code >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
        i += static_cast<std::size_t>(length);
    }
    return units;
}

// Code must be at most 0x10FFFF and no surrogate, which Utf8Of sees to. U+00E9 becomes the bytes
// 0xC3 0xA9.
void AppendUtf8(std::string& Out, char32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

std::string Utf8Of(std::u16string_view Units) {
    std::string text;
    for (std::size_t i = 0; i < Units.size(); ++i) {
        const char16_t unit = Units[i];
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        // Joins a high unit with the low one after it: 0xD83C and 0xDFB5 give 0x1F3B5 again. A
        // half without its partner becomes U+FFFD, as it has no UTF-8 form.
        if (high && i + 1 < Units.size() && Units[i + 1] >= 0xDC00 && Units[i + 1] < 0xE000) {
            AppendUtf8(text, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (Units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            AppendUtf8(text, 0xFFFD);
        } else {
            AppendUtf8(text, unit);
        }
    }
    return text;
}

// The whole of Digits must be used up: from_chars alone would take "4G" as 4. Empty input gives
// nullopt.
std::optional<unsigned> HexOf(std::string_view Digits) {
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(Digits.data(), Digits.data() + Digits.size(), value, 16);
    return error == std::errc() && end == Digits.data() + Digits.size() ? std::optional(value)
                                                                        : std::nullopt;
}

// Qt reads the bytes of a name as Latin-1, "%XX" and "%UXXXX" as UTF-16 units, '\' as '/'.
std::string UnescapedName(std::string_view Raw) {
    std::u16string units;
    for (std::size_t i = 0; i < Raw.size();) {
        const char c = Raw[i];
        if (c == '\\') {
            units += u'/';
            ++i;
            continue;
        }
        // "%U" takes four digits and "%" two: "%U043F" is the unit 0x043F, "%20" a blank. With too
        // few digits or wrong ones the '%' stands for itself and reading goes on at the next byte.
        const std::size_t digits = i + 1 < Raw.size() && Raw[i + 1] == 'U' ? 4 : 2;
        const std::size_t first = i + 1 + (digits == 4 ? 1 : 0);
        const std::optional<unsigned> code = c == '%' && first + digits <= Raw.size()
                                                 ? HexOf(Raw.substr(first, digits))
                                                 : std::nullopt;
        if (code) {
            units += static_cast<char16_t>(*code);
            i = first + digits;
        } else {
            units += static_cast<char16_t>(static_cast<unsigned char>(c));
            ++i;
        }
    }
    return Utf8Of(units);
}

// Blanks, '=', ';', '#' and '[' are escaped along with everything else that is not plain, so a
// written key cannot pass for a comment or a header or be cut short at its own '='. A real
// backslash becomes %5C and is not confused with '/'. A character above U+FFFF gives two %U
// groups, which Utf8Of joins again.
std::string EscapedName(std::string_view Name) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string escaped;
    for (const char16_t unit : Utf16Of(Name)) {
        const bool plain = (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
                           (unit >= '0' && unit <= '9') || unit == '_' || unit == '-' ||
                           unit == '.';
        if (unit == '/') {
            escaped += '\\';
        } else if (plain) {
            escaped += static_cast<char>(unit);
        } else {
            escaped += unit <= 0xFF ? "%" : "%U";
            for (int shift = unit <= 0xFF ? 4 : 12; shift >= 0; shift -= 4) {
                escaped += kHex[(unit >> shift) & 0xF];
            }
        }
    }
    return escaped;
}

// Quotes are left out, backslash escapes are undone; outside quotes the ends are trimmed.
std::string UnescapedValue(std::string_view Raw) {
    std::string value;
    for (std::size_t i = 0; i < Raw.size(); ++i) {
        const char c = Raw[i];
        if (c == '"') {
            continue;
        }
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == Raw.size()) {
            value += c;
            continue;
        }
        const char escaped = Raw[++i];
        constexpr std::array<std::pair<char, char>, 4> kControls{
            {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'0', '\0'}}};
        const auto control = std::find_if(kControls.begin(), kControls.end(),
                                          [escaped](const auto& e) { return e.first == escaped; });
        value += control != kControls.end() ? control->second : escaped;
    }
    return value;
}

// A leading '@' is written twice, because a single one marks a typed value; Value takes one off
// again. Line breaks turn into escapes, so the result always fits one line.
std::string EscapedValue(std::string_view Text) {
    std::string value = Text.starts_with('@') ? "@" : "";
    // Value trims the raw text before unescaping it, so blanks at the ends survive only inside
    // quotes. Others are quoted for what they contain: hw:1,0 for its comma, while hw:1 is written
    // bare.
    bool quoted = Text != Trimmed(Text);
    for (const char c : Text) {
        quoted = quoted || c == ',' || c == ';' || c == '=' || c == '"' || c == '\\' ||
                 static_cast<unsigned char>(c) < 0x20;
        switch (c) {
            case '"':
            case '\\':
                value += '\\';
                value += c;
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return quoted ? '"' + value + '"' : value;
}

bool IsComment(std::string_view Line) {
    const std::string_view trimmed = Trimmed(Line);
    return trimmed.empty() || trimmed.starts_with(';') || trimmed.starts_with('#');
}

// The unescaped key of a "key=value" line.
std::string KeyOf(std::string_view Line) {
    return UnescapedName(Trimmed(Line.substr(0, Line.find('='))));
}

}  // namespace

std::optional<TIniFile> TIniFile::Parse(std::string_view Text) {
    TIniFile file;
    // This nameless section is there even for empty text; FindSection and Set count on FSections
    // never being empty.
    file.FSections.emplace_back();
    while (!Text.empty()) {
        const std::size_t end = Text.find('\n');
        const std::string_view line = Text.substr(0, end);
        // A newline at the end of the text leaves nothing to go on with, so it adds no empty line.
        Text = end == std::string_view::npos ? std::string_view() : Text.substr(end + 1);
        const std::string_view trimmed = Trimmed(line);
        if (trimmed.starts_with('[')) {
            const std::size_t close = trimmed.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            // The header itself is stored below as the new section's first line, which is why
            // Value and Set start their search at the second.
            file.FSections.push_back({UnescapedName(trimmed.substr(1, close - 1)), {}});
        } else if (!IsComment(line) && line.find('=') == std::string_view::npos) {
            return std::nullopt;
        }
        file.FSections.back().Lines.emplace_back(line);
    }
    return file;
}

// The lines before the first section have no name to find them by.
template <typename Sections>
auto* FindSection(Sections& All, std::string_view Name) {
    // When a name occurs twice, the first section is the one found. Sections may be const or not,
    // so Find and Set share this search.
    const auto found =
        std::find_if(All.begin() + 1, All.end(), [Name](const auto& s) { return s.Name == Name; });
    return found == All.end() ? nullptr : &*found;
}

const TIniFile::TSection* TIniFile::Find(std::string_view Section) const {
    return FindSection(FSections, Section);
}

bool TIniFile::HasSection(std::string_view Section) const {
    return Find(Section) != nullptr;
}

std::optional<TIniValue> TIniFile::Value(std::string_view Section, std::string_view Key) const {
    const TSection* section = Find(Section);
    if (section == nullptr) {
        return std::nullopt;
    }
    // The first line with the key wins. Parse has made sure that a line which is no comment has a
    // '=' to split at.
    for (auto line = section->Lines.begin() + 1; line != section->Lines.end(); ++line) {
        if (IsComment(*line) || KeyOf(*line) != Key) {
            continue;
        }
        std::string text =
            UnescapedValue(Trimmed(std::string_view(*line).substr(line->find('=') + 1)));
        if (text.starts_with("@@")) {
            return TIniValue{text.substr(1), false};
        }
        return TIniValue{text, text.starts_with('@')};
    }
    return std::nullopt;
}

void TIniFile::Set(std::string_view Section,
                   const std::vector<std::pair<std::string, std::string>>& Values) {
    TSection* section = FindSection(FSections, Section);
    if (section == nullptr) {
        std::vector<std::string>& last = FSections.back().Lines;
        // A blank line parts the new section from what stands before it, unless there is one
        // already or the file is empty.
        if (!last.empty() && !Trimmed(last.back()).empty()) {
            last.emplace_back();
        }
        FSections.push_back({std::string(Section), {'[' + EscapedName(Section) + ']'}});
        // Taken only now, since push_back may move the sections.
        section = &FSections.back();
    }
    std::vector<std::string>& lines = section->Lines;
    // Every line with one of these keys goes, repeats too, or Value could still find an old one
    // first.
    lines.erase(std::remove_if(lines.begin() + 1, lines.end(),
                               [&Values](const std::string& line) {
                                   return !IsComment(line) &&
                                          std::any_of(Values.begin(), Values.end(),
                                                      [key = KeyOf(line)](const auto& v) {
                                                          return v.first == key;
                                                      });
                               }),
                lines.end());
    // After the section's last key, before the blank lines that part it from the next.
    auto at = lines.end();
    // Stops behind the header at the latest. With "[a]", "x=1", "" a new y=2 lands between "x=1"
    // and the blank line.
    while (at - 1 != lines.begin() && Trimmed(*(at - 1)).empty()) {
        --at;
    }
    for (const auto& [key, value] : Values) {
        // insert makes the old iterator invalid, so the place for the next key comes from its
        // result.
        at = lines.insert(at, EscapedName(key) + '=' + EscapedValue(value)) + 1;
    }
}

// Every line gets a newline, the last one too.
std::string TIniFile::Text() const {
    std::string text;
    for (const TSection& section : FSections) {
        for (const std::string& line : section.Lines) {
            text += line;
            text += '\n';
        }
    }
    return text;
}

std::string NumberText(double Value) {
    // The shortest form of any double fits in 32 characters, so to_chars cannot run out of room.
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), Value);
    return std::string(text.data(), result.ptr);
}

std::optional<double> NumberOf(const std::string& Text) {
    double value = 0.0;
    const char* end = Text.data() + Text.size();
    const auto [stop, error] = std::from_chars(Text.data(), end, value);
    // from_chars accepts "inf" and "nan", so finiteness is checked apart; the test on stop refuses
    // trailing text, as in "440 Hz".
    return error == std::errc() && stop == end && std::isfinite(value) ? std::optional(value)
                                                                       : std::nullopt;
}

}  // namespace kolebnik::settings
