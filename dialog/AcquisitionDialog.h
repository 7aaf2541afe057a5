// AcquisitionDialog.h - the one modal dialog of a windowed acquisition
// program, and the application object that runs it.
//
// The three programs share this class; what differs between them (control
// numbers, which members are bound and in what order, the message map, the
// presets, the plot's colours, the coloured labels) is their description,
// AcquisitionProgram (AcquisitionProgram.h), one per program.
//
// Each method's declaration says in its comment where its body lives; a
// handler that calls the driver names the function that does, one call away.
#pragma once

#include "dialog/AcquisitionProgram.h"
#include "dialog/AcquisitionResources.h"
#include "frame/App.h"
#include "frame/Dialog.h"

// The sample block the runs write and the plot draws: volts, ThisProgram
// .sampleCount floats, allocated during static initialisation and never freed.
extern float* SampleBuffer;

class AcquisitionDialog : public CDialog {
public:
    explicit AcquisitionDialog(CWnd* parent = nullptr);  // dialog/AcquisitionDialog.cpp
    ~AcquisitionDialog() override;                       // dialog/AcquisitionDialog.cpp

    // Handlers, bound to messages by the program's message map.
    void OnPaint();                                     // dialog/AcquisitionDialog.cpp: DrawWaveformPlot draws
    HCURSOR OnQueryDragIcon();                          // dialog/AcquisitionDialog.cpp
    void OnSelchangeBoard();                            // dialog/AcquisitionDialog.cpp: ChangeBoard
    void OnActive();                                    // acquisition/AcquisitionRun.cpp: the whole run
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind); // dialog/AcquisitionDialog.cpp

    // The sampling rate typed into the edit box with that control number, in
    // Hz.
    float ReadSamplingRate(int control);                // acquisition/AcquisitionRun.cpp

    // The control members. Each program binds those of its description's
    // member table, in that order; the others stay unbound.
    CButton m_btnExit;
    CButton m_btnActive;
    CEdit m_editRate;
    CComboBox m_cbBoard;
    CComboBox m_cbRange;
    CComboBox m_cbType;
    CComboBox m_cbChannel;
    CComboBox m_cbChannel1;  // the scan's selectors, kMaxChannels of them
    CComboBox m_cbChannel2;  // (dialog/ChannelLimit.h)
    CComboBox m_cbChannel3;
    CStatic m_staticPlot;
    HICON m_hIcon;

protected:
    MessageMap GetMessageMap() const override;        // dialog/AcquisitionDialog.cpp
    void DoDataExchange(CDataExchange* dx) override;  // dialog/AcquisitionDialog.cpp
    BOOL OnInitDialog() override;                     // dialog/AcquisitionDialog.cpp: FillBoardCatalogue
    void OnCancel() override;                         // dialog/AcquisitionDialog.cpp: Qlem_CloseDriver
};

class AcquisitionApp : public CWinApp {
public:
    AcquisitionApp() = default;
    ~AcquisitionApp() override = default;
    AppCommandMap GetMessageMap() const override;  // dialog/AcquisitionDialog.cpp
    BOOL InitInstance() override;                  // dialog/AcquisitionDialog.cpp
};

extern AcquisitionApp theApp;
