// quillet - reads one analog-input channel paced by the board at the typed
// sampling rate (preset 5000 Hz): 100 samples per block, drawn as one red
// trace.
//
// This file is the program's description for the shared acquisition dialog
// (control numbers, members, message map, presets, plot colours) and its
// globals; its resources are in quillet.rc.
#include "acquisition/AcquisitionRun.h"
#include "dialog/AcquisitionDialog.h"

namespace {

constexpr int kSamples = 100;

constexpr MemberBinding kMembers[] = {
    {2,    DialogMember<&AcquisitionDialog::m_btnExit>,   "m_btnExit"},
    {1006, DialogMember<&AcquisitionDialog::m_btnActive>, "m_btnActive"},
    {1005, DialogMember<&AcquisitionDialog::m_editRate>,  "m_editRate"},
    {1003, DialogMember<&AcquisitionDialog::m_cbType>,    "m_cbType"},
    {1000, DialogMember<&AcquisitionDialog::m_cbBoard>,   "m_cbBoard"},
    {1002, DialogMember<&AcquisitionDialog::m_cbChannel>, "m_cbChannel"},
    {1001, DialogMember<&AcquisitionDialog::m_cbRange>,   "m_cbRange"},
};

// The one channel selector; after a board change it selects channel 0.
constexpr ChannelSelector kChannelSelectors[] = {{1002, 0}};

constexpr MessageMapEntry kMessageMap[] = {
    {WM_PAINT,         0,    0,             MapHandler<&AcquisitionDialog::OnPaint>},
    {WM_QUERYDRAGICON, 0,    0,             MapHandler<&AcquisitionDialog::OnQueryDragIcon>},
    {WM_COMMAND,       1000, CBN_SELCHANGE, MapHandler<&AcquisitionDialog::OnSelchangeBoard>},
    {WM_COMMAND,       1006, BN_CLICKED,    MapHandler<&AcquisitionDialog::OnActive>},
};

} // namespace

extern const AcquisitionProgram ThisProgram;
constexpr AcquisitionProgram ThisProgram = {
    "quillet",
    kSamples,
    /* rateEdit */ 1005,
    /* plotFrame */ 1007,
    TableOf(kChannelSelectors),
    /* ratePreset */ "5000",
    TableOf(kMembers),
    MakeMessageMap(kMessageMap),
    /* plot: green box, red trace */ {RGB(0, 255, 0), 1, {RGB(255, 0, 0), 0, 0}},
    /* no coloured labels */ {nullptr, 0},
    /* runMode */ &PacerMode,
};

// Static initialisation, in this order: the application object, then the
// sample block, zero from its allocation on.
AcquisitionApp theApp;
float* SampleBuffer = new float[kSamples]();
