#pragma once
// A settings file in the INI form that Qt's settings classes write, so that files written by
// earlier versions read as they are: "[section]" lines whose names are escaped as Qt escapes
// them (%XX for a character up to U+00FF, %UXXXX above, '\' for '/'), "key=value" lines, ';'
// and '#' comments. Every line is kept as it stands: changing one section leaves the rest of
// the file, comments included, byte for byte. Values are only ever text: a value in Qt's
// typed form ("@Variant(…)", "@Rect(…)") is reported, never decoded.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolebnik::settings {

struct TIniValue {
    std::string Text;    // unquoted and unescaped, UTF-8
    bool Typed = false;  // one of Qt's typed values, which this file does not read
};

class TIniFile {
  public:
    // Nullopt when a line is neither a section, a key with its value, a comment nor blank, or
    // a section's name is not closed.
    static std::optional<TIniFile> Parse(std::string_view Text);

    // Section names are UTF-8, unescaped.
    bool HasSection(std::string_view Section) const;
    std::optional<TIniValue> Value(std::string_view Section, std::string_view Key) const;
    // Gives the keys of Section these values, in this order after the section's other keys;
    // a missing section is added at the end.
    void Set(std::string_view Section,
             const std::vector<std::pair<std::string, std::string>>& Values);

    std::string Text() const;

  private:
    struct TSection {
        std::string Name;                // unescaped; empty for the lines before the first
        std::vector<std::string> Lines;  // the header first (if any), each as it stands
    };
    const TSection* Find(std::string_view Section) const;

    std::vector<TSection> FSections;
};

// A number as it is written: the shortest text that reads back the same.
std::string NumberText(double Value);
// A number read back; nullopt for anything else than a whole finite number.
std::optional<double> NumberOf(const std::string& Text);

}  // namespace kolebnik::settings
