// quillet - reads one analog-input channel paced by the board at the typed
// sampling rate (preset 5000 Hz): 100 samples per block, drawn as one red
// trace.
//
// This file is the program's description for the shared acquisition dialog
// (members, message map, presets, plot colours) and its globals; its
// resources are in quillet.rc, their numbers named in resource.h.
#include "acquisition/AcquisitionRun.h"
#include "dialog/AcquisitionDialog.h"
#include "programs/quillet/resource.h"

namespace {

constexpr int kSamples = 100;

constexpr MemberBinding kMembers[] = {
    {IDC_EXIT,    DialogMember<&AcquisitionDialog::m_btnExit>},
    {IDC_ACTIVE,  DialogMember<&AcquisitionDialog::m_btnActive>},
    {IDC_RATE,    DialogMember<&AcquisitionDialog::m_editRate>},
    {IDC_TYPE,    DialogMember<&AcquisitionDialog::m_cbType>},
    {IDC_BOARD,   DialogMember<&AcquisitionDialog::m_cbBoard>},
    {IDC_CHANNEL, DialogMember<&AcquisitionDialog::m_cbChannel>},
    {IDC_RANGE,   DialogMember<&AcquisitionDialog::m_cbRange>},
};

// The one channel selector; after a board change it selects channel 0.
constexpr ChannelSelector kChannelSelectors[] = {{DialogSelector<&AcquisitionDialog::m_cbChannel>, 0}};

constexpr MessageMapEntry kMessageMap[] = {
    {WM_PAINT,         0,          0,             MapHandler<&AcquisitionDialog::OnPaint>},
    {WM_QUERYDRAGICON, 0,          0,             MapHandler<&AcquisitionDialog::OnQueryDragIcon>},
    {WM_COMMAND,       IDC_BOARD,  CBN_SELCHANGE, MapHandler<&AcquisitionDialog::OnSelchangeBoard>},
    {WM_COMMAND,       IDC_ACTIVE, BN_CLICKED,    MapHandler<&AcquisitionDialog::OnActive>},
};

} // namespace

extern const AcquisitionProgram ThisProgram;
constexpr AcquisitionProgram ThisProgram = {
    "quillet",
    kSamples,
    /* plotFrame */ IDC_PLOT,
    TableOf(kChannelSelectors),
    /* ratePreset */ "5000",
    TableOf(kMembers),
    MakeMessageMap(kMessageMap),
    /* plot: green box, red trace */ {RGB(0, 255, 0), 1, {RGB(255, 0, 0), 0, 0}},
    /* no coloured labels */ {nullptr, 0},
    /* runMode */ &PacerMode,
};
static_assert(IsWellFormed(ThisProgram), "a block of whole points on each channel, one trace per channel");

// Static initialisation, in this order: the application object, then the
// sample block, zero from its allocation on.
AcquisitionApp theApp;
float* SampleBuffer = new float[ThisProgram.sampleCount]();
