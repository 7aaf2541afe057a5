// Wnd.h - thin wrappers over one window handle each: the window base CWnd and
// the control kinds the dialogs bind (push button, edit box, combo box,
// static). A wrapper does not own its window: the dialog that created the
// controls destroys them. An unbound wrapper holds a null handle, and every
// call on it does nothing and reports nothing (0, empty text).
#pragma once

#include <windows.h>

#include <string>

// The running program's file name without its folder and extension
// ("C:\demo\orvane.exe" gives "orvane"): the application's name, shown as the
// caption of every message box that is given no caption of its own.
std::string ApplicationName();
// A file's name without its folder and extension ("C:\bin\quillet.exe" gives
// "quillet"), the same rule for a path the caller has.
std::string FileStem(std::string path);

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Makes this wrapper operate on `window`, which it does not own.
    void Attach(HWND window) { m_hWnd = window; }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SetWindowText(const char* text) const;
    std::string GetWindowText() const;
    BOOL EnableWindow(BOOL enable = TRUE) const;
    int GetDlgCtrlID() const;
    HWND GetDlgItem(int control) const;
    // The whole text of the child control with that number (any length).
    int GetDlgItemText(int control, std::string& text) const;
    void InvalidateRect(const RECT* rect = nullptr, BOOL erase = TRUE) const;
    void UpdateWindow() const;
    // A modal message box owned by this window; a null caption shows the
    // application's name.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK) const;

    HWND m_hWnd = nullptr;
};

class CButton : public CWnd {};

class CEdit : public CWnd {};

class CStatic : public CWnd {};

class CComboBox : public CWnd {
public:
    int GetCurSel() const;                  // CB_ERR (-1) when nothing is selected
    int SetCurSel(int index) const;         // an index past the last item clears the selection
    int AddString(const char* text) const;  // appends a copy of text; its index, or CB_ERR
    void ResetContent() const;              // removes every item
    int GetCount() const;
};
