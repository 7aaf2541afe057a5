// OrvaneFacts.cpp - orvane's row of the program facts (ProgramFacts.h).
#include "programs/orvane/resource.h"
#include "tests/support/ProgramFacts.h"

// Builds orvane's row on the first call and returns that same constant object on every later one.
const ProgramFacts& OrvaneFacts()
{
    // Values go to the fields of ProgramFacts by position, so they must keep its declaration
    // order. With one channel selector, PointsPerTrace() gives 100 / 1 = 100.
    static const ProgramFacts facts = {
        "orvane",
        "Kestro AI Polling",
        {321, 164},
        RunKind::Polling,
        /* samples */ 100,
        IDC_EXIT,
        IDC_ACTIVE,
        IDC_BOARD,
        IDC_RANGE,
        IDC_TYPE,
        /* rateEdit */ 0,
        IDC_PLOT,
        {IDC_CHANNEL},
        {0},
        /* presetRate */ "",
        {{"m_btnExit", IDC_EXIT}, {"m_staticPlot", IDC_PLOT}, {"m_btnActive", IDC_ACTIVE}, {"m_cbType", IDC_TYPE},
         {"m_cbBoard", IDC_BOARD}, {"m_cbChannel", IDC_CHANNEL}, {"m_cbRange", IDC_RANGE}},
        /* no coloured labels */ {},
        /* green */ RGB(0, 255, 0),
        {RGB(255, 0, 0)},
    };
    return facts;
}
