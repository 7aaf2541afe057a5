// AcquisitionDialog.cpp - the shared dialog of the windowed programs: its
// initialisation, the board change, the plot's paint, the coloured labels,
// and the end through "&EXIT", Escape or the close box, which closes the
// driver.
#include "dialog/AcquisitionDialog.h"

#include "driver/BoardCatalogue.h"
#include "frame/Gdi.h"

#include <algorithm>

AcquisitionDialog::AcquisitionDialog(CWnd* parent)
    : CDialog(IDD_ACQUISITION, parent),
      m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM)))
{
}

AcquisitionDialog::~AcquisitionDialog() = default;

MessageMap AcquisitionDialog::GetMessageMap() const
{
    return ThisProgram.messageMap;
}

void AcquisitionDialog::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    for (const MemberBinding& binding : ThisProgram.members)
        DDX_Control(dx, binding.control, binding.member(*this));
}

BOOL AcquisitionDialog::OnInitDialog()
{
    CDialog::OnInitDialog();

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // A driver that does not open leaves the dialog open with empty board
    // and channel selectors, no Range or Type selection and no rate text.
    const StatusCode opened = FillBoardCatalogue(m_cbBoard);
    if (opened != 0)
        return opened;

    m_cbRange.SetCurSel(0);
    m_cbType.SetCurSel(0);
    if (ThisProgram.ratePreset != nullptr)
        m_editRate.SetWindowText(ThisProgram.ratePreset);
    std::fill_n(SampleBuffer, ThisProgram.sampleCount, 0.0f);
    if (ThisProgram.steps.atInit != nullptr)
        ThisProgram.steps.atInit(*this);
    return TRUE;  // the focus goes to the first control with a tab stop, "&EXIT"
}

void AcquisitionDialog::OnCancel()
{
    Qlem_CloseDriver();
    CDialog::OnCancel();
}

HCURSOR AcquisitionDialog::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void AcquisitionDialog::OnSelchangeBoard()
{
    // The channel selectors are bound members; the description gives them in
    // channel order, and checks that there are no more than kMaxChannels.
    CComboBox selectors[kMaxChannels];
    int presets[kMaxChannels] = {};
    int count = 0;
    for (const ChannelSelector& selector : ThisProgram.channelSelectors) {
        if (count == static_cast<int>(kMaxChannels))
            break;
        selectors[count].Attach(selector.selector(*this).m_hWnd);
        presets[count] = selector.preset;
        ++count;
    }
    const bool chosen = ChangeBoard(m_cbBoard, selectors, presets, count);
    if (chosen && ThisProgram.steps.atBoardChange != nullptr)
        ThisProgram.steps.atBoardChange(*this);
}

namespace {

// The plot frame of a program that binds no member to it, by its control
// number. Each pass of a run paints, and the platform finds a control by its
// number by listing the dialog's children anew, so the frame found is kept
// for as long as it still is that dialog's control with that number.
HWND UnboundPlotFrameOf(HWND dialog)
{
    static HWND s_frame = nullptr;
    if (s_frame == nullptr || ::GetParent(s_frame) != dialog || ::GetDlgCtrlID(s_frame) != ThisProgram.plotFrame)
        s_frame = ::GetDlgItem(dialog, ThisProgram.plotFrame);
    return s_frame;
}

// The control the plot is drawn into: the bound m_staticPlot, or the
// description's plot frame by its number; null before the dialog exists.
HWND PlotFrameOf(const AcquisitionDialog& dialog)
{
    if (dialog.m_hWnd == nullptr)
        return nullptr;
    if (dialog.m_staticPlot.m_hWnd != nullptr)
        return dialog.m_staticPlot.m_hWnd;
    return UnboundPlotFrameOf(dialog.m_hWnd);
}

} // namespace

void AcquisitionDialog::OnPaint()
{
    // The dialog paints its own background first; then the plot is drawn
    // through the plot frame's own paint cycle, which stands for the frame's
    // painting, so the frame does not paint over the plot afterwards.
    Default();
    CPaintDC dc(PlotFrameOf(*this));
    RECT client{0, 0, 0, 0};
    if (dc.Window() != nullptr)
        ::GetClientRect(dc.Window(), &client);
    DrawWaveformPlot(dc.Handle(), client, ThisProgram.plot, SampleBuffer, ThisProgram.sampleCount);
}

HBRUSH AcquisitionDialog::OnCtlColor(HDC dc, HWND control, UINT kind)
{
    HBRUSH brush = CDialog::OnCtlColor(dc, control, kind);
    const int id = control != nullptr ? ::GetDlgCtrlID(control) : 0;
    for (const LabelColour& label : ThisProgram.labelColours) {
        if (id == label.control)
            SetBkColor(dc, label.background);
    }
    return brush;
}

AppCommandMap AcquisitionApp::GetMessageMap() const
{
    static const AppCommandEntry kCommands[] = {
        {ID_HELP, &CWinApp::OnHelp},
    };
    return AppCommandMap{kCommands, 1};
}

BOOL AcquisitionApp::InitInstance()
{
    // The classic start-up's two calls, kept for the reader who knows it:
    // the dialog embeds no control and the controls have the look already,
    // so both do nothing here.
    EnableControlContainer();
    Enable3dControls();
    {
        AcquisitionDialog dialog;
        m_pMainWnd = &dialog;
        dialog.DoModal();
        // Every road out of a dialog that was shown ends the program with 0;
        // a dialog that could not be made (its template or a control's
        // window refused) must not look like them.
        if (!dialog.Made())
            m_exitCode = 1;
        m_pMainWnd = nullptr;
    }
    return FALSE;
}
