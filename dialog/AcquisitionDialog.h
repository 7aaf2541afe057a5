// AcquisitionDialog.h - the one modal dialog of a windowed acquisition
// program, and the application object that runs it.
//
// The three programs share this class; what differs between them (control
// numbers, which members are bound and in what order, the message map, the
// presets, the plot's colours, the coloured labels) is their description,
// AcquisitionProgram (AcquisitionProgram.h), one per program.
//
// Where each method lives: OnActive and ReadSamplingRate (the run frame) in
// acquisition/AcquisitionRun.cpp, the per-pass steps they call in
// acquisition/<Kind>Mode.cpp; every other method in dialog/AcquisitionDialog.cpp,
// whose OnInitDialog and OnSelchangeBoard call the board catalogue in
// driver/BoardCatalogue.cpp.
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
    explicit AcquisitionDialog(CWnd* parent = nullptr);
    ~AcquisitionDialog() override;

    // Handlers, bound to messages by the program's message map.
    void OnPaint();                 // the plot: dialog/WaveformPlot.cpp draws it
    HCURSOR OnQueryDragIcon();
    void OnSelchangeBoard();        // the board change: ChangeBoard in driver/BoardCatalogue.cpp
    void OnActive();  // the acquisition run: acquisition/AcquisitionRun.cpp
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind);

    // The sampling rate typed into the edit box with that control number, in
    // Hz (acquisition/AcquisitionRun.cpp).
    float ReadSamplingRate(int control);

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
    MessageMap GetMessageMap() const override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
};

class AcquisitionApp : public CWinApp {
public:
    AcquisitionApp() = default;
    ~AcquisitionApp() override = default;
    AppCommandMap GetMessageMap() const override;
    BOOL InitInstance() override;
};

extern AcquisitionApp theApp;
