// What the board file and recording readers share: the walk over a text's
// lines with their numbers, the blanks between words, a quoted text in a
// message, and which words are decimal numbers.
#pragma once

#include <string>

namespace kestro_sim {

// A blank between two words of a line: a space, a tab, or the carriage
// return that a line of a CRLF text keeps before its break.
inline bool IsBlankBetweenWords(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

inline std::string Quote(const std::string& s)
{
    return "\"" + s + "\"";
}

// Calls `statement(line, lineNo)` for each line of `text` (split at '\n',
// numbered from 1; a text that ends with a line break has an empty last
// line) until it returns false. Returns the number of the last line read.
template <typename Statement>
int ForEachLine(const std::string& text, Statement statement)
{
    size_t pos = 0;
    int lineNo = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        ++lineNo;
        if (!statement(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos), lineNo))
            break;
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return lineNo;
}

// Whether the whole text is a decimal number: optional sign, digits with an
// optional point (at least one digit), optional exponent with digits. The
// same text reads the same on every runtime.
inline bool IsDecimalNumber(const std::string& s)
{
    size_t i = 0, digits = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
        ++digits;
    if (i < n && s[i] == '.')
        for (++i; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == n;
}

}  // namespace kestro_sim
