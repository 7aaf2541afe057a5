// OwnStepsFacts.cpp - the row of the test-only program "ownsteps"
// (ProgramFacts.h): quillet's row, with the driver calls of its own steps.
#include "tests/support/ProgramFacts.h"

const ProgramFacts& OwnStepsFacts()
{
    static const ProgramFacts facts = [] {
        ProgramFacts row = QuilletFacts();
        row.name = "ownsteps";
        // Each step reads a board's description: board 0 at the
        // initialisation, the chosen board at a board change, the pass's
        // board after each block; only the pass's failure ends anything.
        row.extraCalls = {
            {StepMoment::AtInit, "Qlem_GetCardInfo", "{board}, ptr, ptr, ptr", nullptr},
            {StepMoment::AtBoardChange, "Qlem_GetCardInfo", "{board}, ptr, ptr, ptr", nullptr},
            {StepMoment::EachPass, "Qlem_GetCardInfo", "{board}, ptr, ptr, ptr", "Card Info Error!"},
        };
        return row;
    }();
    return facts;
}
