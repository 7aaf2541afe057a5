// AcquisitionRun.cpp - the run frame that the three windowed programs share
// (OnActive: toggle, configuration, loop, repaint, one-message pump, failure
// road) and the reader of the sampling-rate text.
#include "acquisition/AcquisitionRun.h"

#include "acquisition/SamplingRate.h"
#include "driver/BoardCatalogue.h"

#include <string>

uint8_t RunningFlag = 0;

namespace {

// Qlem_ConfigAI's settings for every run: trigger source 2 and a buffer of
// 2048 samples; the type is the user's choice, the last value reserved.
constexpr uint32_t kTriggerSource = 2;
constexpr uint32_t kBufferSamples = 2048;

// Takes at most one waiting message of the thread off the queue and runs its
// handler; never waits. The dialog's keyboard rules are not applied here, so
// Enter and Escape reach the focused control as plain keys. A quit request
// has no handler: it ends the run and goes back on the queue, so that the
// dialog's own loop sees it.
void DispatchOneMessage()
{
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        return;
    if (message.message == WM_QUIT) {
        RunningFlag = 0;
        PostQuitMessage(static_cast<int>(message.wParam));
        return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

// The end of a run whose driver call failed, after its message box: the run
// and the dialog end (IDOK), the driver stays open, and the buttons stay as
// they are.
void EndFailedRun(AcquisitionDialog& dialog)
{
    RunningFlag = 0;
    dialog.CDialog::OnOK();
}

} // namespace

bool ShowRunFailure(AcquisitionDialog& dialog, const char* text)
{
    dialog.MessageBox(text, nullptr, MB_OK);
    return false;
}

void AcquisitionDialog::OnActive()
{
    const RunMode* mode = ThisProgram.runMode;  // never null: IsWellFormed checks it

    // The toggle comes first: a press during a run arrives here nested,
    // through the dispatch at the end of a pass, and clearing the flag is
    // what ends the outer loop.
    RunningFlag = RunningFlag == 0 ? 1 : 0;
    if (RunningFlag == 0) {
        m_btnActive.SetWindowText("&ACTIVE");
        m_btnExit.EnableWindow(TRUE);
        return;
    }
    m_btnActive.SetWindowText("&STOP");
    m_btnExit.EnableWindow(FALSE);

    const uint16_t gainType = static_cast<uint16_t>(m_cbType.GetCurSel());
    if (Qlem_ConfigAI(CurrentBoard, kTriggerSource, kBufferSamples, gainType, 0) != 0) {
        ShowRunFailure(*this, "AI Config Error!");
        EndFailedRun(*this);
        return;
    }
    if (mode->startRun != nullptr)
        mode->startRun(*this);

    while (RunningFlag == 1) {
        const bool acquired = mode->acquireBlock(*this);
        if (!acquired || (ThisProgram.steps.eachPass != nullptr && !ThisProgram.steps.eachPass(*this))) {
            EndFailedRun(*this);
            return;
        }
        InvalidateRect(nullptr, TRUE);
        if (mode->pauseMs != 0)
            Sleep(mode->pauseMs);
        UpdateWindow();  // the plot draws the new block now
        DispatchOneMessage();
    }
}

float AcquisitionDialog::ReadSamplingRate(int control)
{
    // The runs pass the bound m_editRate's own number; reading that control
    // through its member spares every pass a search of the dialog's controls
    // for the number. The reader takes a control number, not the member, so
    // that it reads as the classic program's does; a number other than the
    // bound edit's (which no run passes) is read by the number, so that the
    // function still does what its signature says.
    std::string text;
    if (m_editRate.m_hWnd != nullptr && m_editRate.GetDlgCtrlID() == control)
        text = m_editRate.GetWindowText();
    else
        GetDlgItemText(control, text);
    return SamplingRateFromText(text);
}
