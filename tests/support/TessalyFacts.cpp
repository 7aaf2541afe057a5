// TessalyFacts.cpp - tessaly's row of the program facts (ProgramFacts.h).
#include "programs/tessaly/resource.h"
#include "tests/support/ProgramFacts.h"

// Describes a three-channel scan; PassShapeOf reduces it to the shape that TraceChecker holds each
// Qlem_StartScanAI to: 3 channels and 300 samples, a total over all channels, so 100 for each.
const ProgramFacts& TessalyFacts()
{
    // The channel order 1, 2, 3 recurs in the selectors, the label colours and the closing red,
    // green, blue list, so reorder them together.
    static const ProgramFacts facts = {
        "tessaly",
        "Kestro Pacer Scan",
        {328, 190},
        RunKind::Scan,
        /* samples */ 300,
        IDC_EXIT,
        IDC_ACTIVE,
        IDC_BOARD,
        IDC_RANGE,
        IDC_TYPE,
        IDC_RATE,
        IDC_PLOT,
        {IDC_CHANNEL1, IDC_CHANNEL2, IDC_CHANNEL3},
        {0, 1, 2},
        /* presetRate */ "30000",
        {{"m_btnExit", IDC_EXIT}, {"m_editRate", IDC_RATE}, {"m_cbChannel3", IDC_CHANNEL3},
         {"m_cbChannel2", IDC_CHANNEL2}, {"m_cbChannel1", IDC_CHANNEL1}, {"m_cbType", IDC_TYPE},
         {"m_cbBoard", IDC_BOARD}, {"m_cbRange", IDC_RANGE}, {"m_btnActive", IDC_ACTIVE}},
        {{IDC_CHANNEL1_LABEL, RGB(255, 0, 0)},
         {IDC_CHANNEL2_LABEL, RGB(0, 255, 0)},
         {IDC_CHANNEL3_LABEL, RGB(0, 0, 255)}},
        /* yellow */ RGB(255, 255, 0),
        {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
    };
    return facts;
}
