// Dialog.h - a modal dialog made from a dialog template, with a message map,
// control members bound by control number, and the dialog manager's
// keyboard and close rules.
//
// Life of a modal dialog (DoModal):
//   1. the window is made from the template; its first message of ours is
//      WM_INITDIALOG, which runs OnInitDialog: the base step adds the items of
//      the initialisation data (InitData.h) to their selectors in order, then
//      runs DoDataExchange, which binds the control members;
//   2. a message loop runs until a handler ends the dialog (EndDialog); the
//      dialog ends as soon as that handler has returned;
//   3. the window is destroyed and DoModal returns the result.
//
// Every message of the window passes the message map first (GetMessageMap,
// then the base rows IDOK -> OnOK, IDCANCEL -> OnCancel); what no row takes
// gets the default processing of a dialog (Default).
//
// Keyboard and close rules, the same on every platform the programs run on:
//   - Escape sends IDCANCEL.
//   - Enter on a focused push button presses that button; Enter anywhere else
//     (an edit box, a selector with its list closed) sends IDOK: no control is
//     the default button. Enter or Escape while a selector's list is dropped
//     only closes the list.
//   - The close command (close box, system menu) sends IDCANCEL, unless the
//     IDCANCEL control is disabled: then it is refused with a warning sound.
//   - While the dialog is disabled (a message box of it is up), no command
//     of its controls is carried out, also none queued before the box came.
#pragma once

#include "frame/MessageMap.h"
#include "frame/Wnd.h"

class CDialog;

// The context of one data exchange: the dialog whose controls are bound.
class CDataExchange {
public:
    CDataExchange(CDialog& dialog, bool saving) : m_dialog(dialog), m_bSaveAndValidate(saving) {}
    CDialog& Dialog() const { return m_dialog; }
    bool Saving() const { return m_bSaveAndValidate; }
    // Control numbers that DDX_Control found no control for; 0 when all bound.
    int missing = 0;

private:
    CDialog& m_dialog;
    bool m_bSaveAndValidate;
};

// Binds `member` to the dialog's control number `control`, so that the member
// operates on that control. Without such a control the member is left
// unbound (every call on it does nothing) and the exchange counts it missing.
void DDX_Control(CDataExchange* dx, int control, CWnd& member);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally; the result of EndDialog, or -1 when the window
    // could not be made from the template or a quit request ended the loop
    // before any handler ended the dialog (Made() tells the two apart).
    INT_PTR DoModal();
    // Whether the last DoModal made its window.
    bool Made() const { return m_made; }
    // Makes the dialog end with `result` once the current handler returns.
    void EndDialog(int result);
    bool Ended() const { return m_ended; }
    UINT TemplateId() const { return m_templateId; }

    // The default OK and Cancel handling: a data exchange (saving), then the
    // end of the dialog with IDOK; the end of the dialog with IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();

    // The dialog's default processing of the message being handled now.
    LRESULT Default();

    // Runs the data exchange: binds every member again.
    BOOL UpdateData(BOOL saving = TRUE);

    // The base colour handling: the default colours and brush of a dialog.
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind);

    // Applies the keyboard rules above to one message taken off the queue;
    // true when the message was used up. The modal loop calls it before the
    // platform's dialog keyboard handling.
    bool ApplyKeyboardRules(const MSG& message);

protected:
    virtual MessageMap GetMessageMap() const { return MessageMap{nullptr, 0}; }
    virtual void DoDataExchange(CDataExchange* dx) {}
    // Adds the initialisation data's items, then binds the members. Its
    // result: TRUE when every item was added and every member bound.
    virtual BOOL OnInitDialog();

    // The close command: refused with a warning sound while the IDCANCEL
    // control is disabled, else posts IDCANCEL.
    void OnCloseCommand();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    bool AddInitDataItems();

    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    UINT m_templateId;
    CWnd* m_parent;
    WNDPROC m_defaultProc = nullptr;    // the dialog window's own procedure
    CurrentMessage m_current{0, 0, 0};  // for Default()
    bool m_ended = false;
    bool m_made = false;
    INT_PTR m_result = -1;
};
