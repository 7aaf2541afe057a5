// Wnd.cpp - the window and control wrappers.
#include "frame/Wnd.h"

#include <vector>

// Wraps Win32 calls on one window handle, testing it for null first except in message boxes, and
// giving a neutral result (0, FALSE, empty text or CB_ERR) when there is none. Combo box calls
// travel as messages through CWnd::SendMessage. A message box without a caption takes its name
// from the executable's path, where FileStem cuts the folder before seeking the dot, so a dot in a
// folder name is never taken for the extension.
std::string FileStem(std::string path)
{
    const std::string::size_type slash = path.find_last_of("\\/");
    if (slash != std::string::npos)
        path.erase(0, slash + 1);
    const std::string::size_type dot = path.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        path.erase(dot);
    return path;
}

std::string ApplicationName()
{
    // Grow the buffer until the whole path fits: a long path is never cut.
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return std::string();
        // A path that does not fit returns the buffer's full size, so 260 from a buffer of 260
        // means cut off, and the next try has 520.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return FileStem(std::string(path.begin(), path.end()));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_hWnd != nullptr ? ::SendMessageA(m_hWnd, message, wParam, lParam) : 0;
}

void CWnd::SetWindowText(const char* text) const
{
    if (m_hWnd != nullptr)
        ::SetWindowTextA(m_hWnd, text != nullptr ? text : "");
}

std::string CWnd::GetWindowText() const
{
    if (m_hWnd == nullptr)
        return std::string();
    const int length = ::GetWindowTextLengthA(m_hWnd);
    if (length <= 0)
        return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1);
    // The length reported above may exceed the real one, so the count actually copied sets the
    // size of the result.
    const int got = ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
    return std::string(text.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

BOOL CWnd::EnableWindow(BOOL enable) const
{
    return m_hWnd != nullptr ? ::EnableWindow(m_hWnd, enable) : FALSE;
}

int CWnd::GetDlgCtrlID() const
{
    return m_hWnd != nullptr ? ::GetDlgCtrlID(m_hWnd) : 0;
}

HWND CWnd::GetDlgItem(int control) const
{
    return m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, control) : nullptr;
}

int CWnd::GetDlgItemText(int control, std::string& text) const
{
    CWnd item;
    item.m_hWnd = GetDlgItem(control);
    text = item.GetWindowText();
    return static_cast<int>(text.size());
}

void CWnd::InvalidateRect(const RECT* rect, BOOL erase) const
{
    // Windows takes a null handle here as a request to repaint all windows, so the test must stay.
    if (m_hWnd != nullptr)
        ::InvalidateRect(m_hWnd, rect, erase);
}

void CWnd::UpdateWindow() const
{
    if (m_hWnd != nullptr)
        ::UpdateWindow(m_hWnd);
}

// A null handle still shows the box, only without an owner.
int CWnd::MessageBox(const char* text, const char* caption, UINT type) const
{
    const std::string name = caption != nullptr ? std::string(caption) : ApplicationName();
    return ::MessageBoxA(m_hWnd, text != nullptr ? text : "", name.c_str(), type);
}

int CComboBox::GetCurSel() const
{
    // Without this test an unbound box would answer 0, the index of the first item.
    return m_hWnd != nullptr ? static_cast<int>(SendMessage(CB_GETCURSEL)) : CB_ERR;
}

int CComboBox::SetCurSel(int index) const
{
    return m_hWnd != nullptr ? static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)))
                             : CB_ERR;
}

int CComboBox::AddString(const char* text) const
{
    if (m_hWnd == nullptr || text == nullptr)
        return CB_ERR;
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

void CComboBox::ResetContent() const
{
    SendMessage(CB_RESETCONTENT);
}

int CComboBox::GetCount() const
{
    return m_hWnd != nullptr ? static_cast<int>(SendMessage(CB_GETCOUNT)) : 0;
}

