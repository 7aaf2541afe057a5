// tessaly - scans three analog-input channels, paced by the board at the
// typed sampling rate (preset 30000 Hz): 300 interleaved samples per block,
// 100 per channel, drawn as a red, a green and a blue trace. The labels of
// the three channel selectors show the same colours behind their text.
//
// This file is the program's description for the shared acquisition dialog
// (members, message map, presets, plot colours) and its globals; its
// resources are in tessaly.rc, their numbers named in resource.h.
#include "acquisition/AcquisitionRun.h"
#include "dialog/AcquisitionDialog.h"
#include "programs/tessaly/resource.h"

namespace {

constexpr int kSamples = 300;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

constexpr MemberBinding kMembers[] = {
    {IDC_EXIT,     DialogMember<&AcquisitionDialog::m_btnExit>},
    {IDC_RATE,     DialogMember<&AcquisitionDialog::m_editRate>},
    {IDC_CHANNEL3, DialogMember<&AcquisitionDialog::m_cbChannel3>},
    {IDC_CHANNEL2, DialogMember<&AcquisitionDialog::m_cbChannel2>},
    {IDC_CHANNEL1, DialogMember<&AcquisitionDialog::m_cbChannel1>},
    {IDC_TYPE,     DialogMember<&AcquisitionDialog::m_cbType>},
    {IDC_BOARD,    DialogMember<&AcquisitionDialog::m_cbBoard>},
    {IDC_RANGE,    DialogMember<&AcquisitionDialog::m_cbRange>},
    {IDC_ACTIVE,   DialogMember<&AcquisitionDialog::m_btnActive>},
};

// The 1st, 2nd and 3rd channel selectors; after a board change they
// select channels 0, 1 and 2.
constexpr ChannelSelector kChannelSelectors[] = {
    {DialogSelector<&AcquisitionDialog::m_cbChannel1>, 0},
    {DialogSelector<&AcquisitionDialog::m_cbChannel2>, 1},
    {DialogSelector<&AcquisitionDialog::m_cbChannel3>, 2},
};

constexpr MessageMapEntry kMessageMap[] = {
    {WM_PAINT,         0,          0,             MapHandler<&AcquisitionDialog::OnPaint>},
    {WM_QUERYDRAGICON, 0,          0,             MapHandler<&AcquisitionDialog::OnQueryDragIcon>},
    {WM_COMMAND,       IDC_ACTIVE, BN_CLICKED,    MapHandler<&AcquisitionDialog::OnActive>},
    {WM_COMMAND,       IDC_BOARD,  CBN_SELCHANGE, MapHandler<&AcquisitionDialog::OnSelchangeBoard>},
    {WM_CTLCOLOR,      0,          0,             MapHandler<&AcquisitionDialog::OnCtlColor>},
};

// "1st Channel", "2nd Channel", "3rd Channel": the colours of their traces.
constexpr LabelColour kLabelColours[] = {
    {IDC_CHANNEL1_LABEL, kRed},
    {IDC_CHANNEL2_LABEL, kGreen},
    {IDC_CHANNEL3_LABEL, kBlue},
};

} // namespace

extern const AcquisitionProgram ThisProgram;
constexpr AcquisitionProgram ThisProgram = {
    "tessaly",
    kSamples,
    /* plotFrame */ IDC_PLOT,
    TableOf(kChannelSelectors),
    /* ratePreset */ "30000",
    TableOf(kMembers),
    MakeMessageMap(kMessageMap),
    /* plot: yellow box, red, green and blue traces */ {RGB(255, 255, 0), 3, {kRed, kGreen, kBlue}},
    TableOf(kLabelColours),
    /* runMode */ &PacerScanMode,
};
static_assert(IsWellFormed(ThisProgram), "a block of whole points on each channel, one trace per channel");

// Static initialisation, in this order: the application object, then the
// sample block, zero from its allocation on.
AcquisitionApp theApp;
float* SampleBuffer = new float[ThisProgram.sampleCount]();
