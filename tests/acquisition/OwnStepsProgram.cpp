// OwnStepsProgram.cpp - "ownsteps", a program that only the tests build:
// quillet's description and resources with a step of its own at each moment
// a description can add one. Each step reads a board's description from the
// driver and notes what the dialog held when it ran, so that the tests see
// both when it ran (its call in the trace) and what it found (OwnStepsLog).
#include "acquisition/AcquisitionRun.h"
#include "dialog/AcquisitionDialog.h"
#include "driver/BoardCatalogue.h"
#include "programs/quillet/resource.h"
#include "tests/acquisition/OwnStepsProgram.h"

#include <algorithm>
#include <string>

std::vector<std::string> OwnStepsLog;

namespace {

constexpr int kSamples = 100;

StatusCode ReadCard(uint16_t board)
{
    DeviceInfo device;
    CardInfo card;
    char name[kModelNameSize] = "";
    return Qlem_GetCardInfo(board, &device, &card, name);
}

void NoteInit(AcquisitionDialog& dialog)
{
    const StatusCode status = ReadCard(0);
    OwnStepsLog.push_back("init: " + std::to_string(dialog.m_cbBoard.GetCount()) + " boards, range " +
                          std::to_string(dialog.m_cbRange.GetCurSel()) + ", rate " +
                          dialog.m_editRate.GetWindowText() + ", status " + std::to_string(status));
}

void NoteBoardChange(AcquisitionDialog& dialog)
{
    ReadCard(CurrentBoard);
    OwnStepsLog.push_back("board " + std::to_string(CurrentBoard) + ": " +
                          std::to_string(dialog.m_cbChannel.GetCount()) + " channels, channel " +
                          std::to_string(dialog.m_cbChannel.GetCurSel()));
}

bool NotePass(AcquisitionDialog& dialog)
{
    const bool live = std::any_of(SampleBuffer, SampleBuffer + kSamples, [](float v) { return v != 0.0f; });
    OwnStepsLog.push_back(std::string("pass: ") + (RunningFlag == 1 ? "running" : "not running") + ", block " +
                          (live ? "live" : "flat"));
    if (ReadCard(CurrentBoard) != 0)
        return ShowRunFailure(dialog, "Card Info Error!");
    return true;
}

constexpr MemberBinding kMembers[] = {
    {IDC_EXIT,    DialogMember<&AcquisitionDialog::m_btnExit>},
    {IDC_ACTIVE,  DialogMember<&AcquisitionDialog::m_btnActive>},
    {IDC_RATE,    DialogMember<&AcquisitionDialog::m_editRate>},
    {IDC_TYPE,    DialogMember<&AcquisitionDialog::m_cbType>},
    {IDC_BOARD,   DialogMember<&AcquisitionDialog::m_cbBoard>},
    {IDC_CHANNEL, DialogMember<&AcquisitionDialog::m_cbChannel>},
    {IDC_RANGE,   DialogMember<&AcquisitionDialog::m_cbRange>},
};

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
    "ownsteps",
    kSamples,
    /* plotFrame */ IDC_PLOT,
    TableOf(kChannelSelectors),
    /* ratePreset */ "5000",
    TableOf(kMembers),
    MakeMessageMap(kMessageMap),
    /* plot: green box, red trace */ {RGB(0, 255, 0), 1, {RGB(255, 0, 0), 0, 0}},
    /* no coloured labels */ {nullptr, 0},
    /* runMode */ &PacerMode,
    /* steps */ {NoteInit, NoteBoardChange, NotePass},
};
static_assert(IsWellFormed(ThisProgram), "a block of whole points on each channel, one trace per channel");

AcquisitionApp theApp;
float* SampleBuffer = new float[ThisProgram.sampleCount]();
