// CaseNames.h - the names that value-parameterised tests show for the rows
// of their table: each row's own description, made into a name of letters,
// digits and underscores, so that CTest lists every case on its own and a
// failure names its row.
//
//   INSTANTIATE_TEST_SUITE_P(Each, MyTest, ::testing::ValuesIn(kCases), NameFromWhat());
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// "first fetch: the stop still follows" gives "FirstFetchTheStopStillFollows",
// "2.5 V, -1.1 V" gives "2_5V_1_1V": every word begins with a capital, every
// other character goes, and two numbers that only those characters kept
// apart stay apart by an underscore.
inline std::string CaseName(const std::string& what)
{
    std::string name;
    bool gap = true;  // at the start, or after a character that went
    for (const char ch : what) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\'')
            continue;  // "selector's" stays one word
        if (!std::isalnum(c)) {
            gap = true;
            continue;
        }
        const bool numberAfterNumber =
            gap && std::isdigit(c) && !name.empty() && std::isdigit(static_cast<unsigned char>(name.back()));
        if (numberAfterNumber)
            name += '_';
        name += static_cast<char>(gap ? std::toupper(c) : c);
        gap = false;
    }
    return name.empty() ? std::string("Empty") : name;
}

// The name generator for tables whose rows describe themselves in a field
// `what`.
struct NameFromWhat {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return CaseName(info.param.what);
    }
};
