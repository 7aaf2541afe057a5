// QuilletFacts.cpp - quillet's row of the program facts (ProgramFacts.h).
#include "programs/quillet/resource.h"
#include "tests/support/ProgramFacts.h"

// Describes a paced run on one channel; through PassShapeOf, TraceChecker takes from it that a
// start or fetch must ask for 100 samples.
const ProgramFacts& QuilletFacts()
{
    // Values bind to fields by position, so their order must follow the struct's declaration.
    // Built on the first call, then shared.
    static const ProgramFacts facts = {
        "quillet",
        "Kestro Analog Input Pacer",
        {324, 163},
        RunKind::Pacer,
        /* samples */ 100,
        IDC_EXIT,
        IDC_ACTIVE,
        IDC_BOARD,
        IDC_RANGE,
        IDC_TYPE,
        IDC_RATE,
        IDC_PLOT,
        {IDC_CHANNEL},
        {0},
        /* presetRate */ "5000",
        {{"m_btnExit", IDC_EXIT}, {"m_btnActive", IDC_ACTIVE}, {"m_editRate", IDC_RATE}, {"m_cbType", IDC_TYPE},
         {"m_cbBoard", IDC_BOARD}, {"m_cbChannel", IDC_CHANNEL}, {"m_cbRange", IDC_RANGE}},
        /* no coloured labels */ {},
        /* green */ RGB(0, 255, 0),
        {RGB(255, 0, 0)},
    };
    return facts;
}
