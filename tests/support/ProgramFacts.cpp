// ProgramFacts.cpp - see ProgramFacts.h.
#include "tests/support/ProgramFacts.h"

const std::vector<ProgramFacts>& EachProgramFacts()
{
    static const std::vector<ProgramFacts> rows = {OrvaneFacts(), QuilletFacts(), TessalyFacts()};
    return rows;
}

const ProgramFacts* FactsOf(const std::string& name)
{
    for (const ProgramFacts& row : EachProgramFacts()) {
        if (name == row.name)
            return &row;
    }
    return nullptr;
}
