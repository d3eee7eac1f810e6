// HexInput: the hexadecimal message text that secs-decode reads, turned into
// bytes. Kept apart from the program so that the fuzz target for that input
// runs the very same reader.
#ifndef SECS_TOOLS_HEXINPUT_H
#define SECS_TOOLS_HEXINPUT_H

#include <cctype>
#include <string>
#include <vector>

namespace secs_tools {

inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// Reads hexadecimal text into bytes, appended to out; false, with out left as
// it was, for anything else than hex digits, blanks and 0x prefixes, or an odd
// number of digits.
inline bool parseHex(const std::string& text, std::vector<unsigned char>& out)
{
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            (i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])))) {
            ++i;
            continue;
        }
        if (hexDigit(c) < 0)
            return false;
        digits += c;
    }
    if (digits.size() % 2)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    return true;
}

}  // namespace secs_tools

#endif
