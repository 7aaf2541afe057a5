// ProgramFacts.cpp - see ProgramFacts.h.
#include "tests/support/ProgramFacts.h"

// Copies the programs' rows once into a table that the digit choice and the lookup by name both
// walk, so FactsOf() points into that table.
const std::vector<ProgramFacts>& EachProgramFacts()
{
    static const std::vector<ProgramFacts> rows = {OrvaneFacts(), QuilletFacts(), TessalyFacts()};
    return rows;
}

char TypedDigit()
{
    for (char digit = '2'; digit <= '9'; ++digit) {
        bool begins = false;
        // An empty preset rate yields its terminating null here, which equals no digit. Three rows
        // rule out at most three digits, so the search ends by '5'.
        for (const ProgramFacts& row : EachProgramFacts())
            begins = begins || row.presetRate[0] == digit;
        if (!begins)
            return digit;
    }
    return '1';
}

std::string ProgramFacts::TypedRate() const
{
    std::string typed = presetRate;
    if (!typed.empty())
        typed[0] = TypedDigit();
    return typed;
}

const ProgramFacts* FactsOf(const std::string& name)
{
    for (const ProgramFacts& row : EachProgramFacts()) {
        if (name == row.name)
            return &row;
    }
    return nullptr;
}
