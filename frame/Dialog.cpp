// Dialog.cpp - the modal dialog: creation from its template, the message
// loop, the message map dispatch and the keyboard and close rules.
#include "frame/Dialog.h"

#include "frame/App.h"
#include "frame/InitData.h"

#include <cstring>

namespace {

bool HasClass(HWND window, const char* name)
{
    char cls[32] = {};
    return window != nullptr && GetClassNameA(window, cls, sizeof cls) > 0 && lstrcmpiA(cls, name) == 0;
}

bool IsPushButton(HWND window)
{
    if (!HasClass(window, "Button"))
        return false;
    const LONG type = GetWindowLongA(window, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

} // namespace

void DDX_Control(CDataExchange* dx, int control, CWnd& member)
{
    if (dx == nullptr)
        return;
    HWND item = ::GetDlgItem(dx->Dialog().m_hWnd, control);
    member.m_hWnd = item;
    if (item == nullptr)
        ++dx->missing;
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog()
{
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
}

INT_PTR CDialog::DoModal()
{
    m_ended = false;
    m_made = false;
    m_result = -1;
    HWND owner = m_parent != nullptr ? m_parent->m_hWnd : nullptr;
    HWND window = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId), owner,
                                     DialogProc, reinterpret_cast<LPARAM>(this));
    if (window == nullptr)
        return -1;
    m_made = true;
    const bool ownerWasEnabled = owner != nullptr && ::IsWindowEnabled(owner);
    if (ownerWasEnabled)
        ::EnableWindow(owner, FALSE);

    MSG message;
    while (!m_ended) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == -1)
            break;
        if (got == 0) {
            // Someone asked the thread to quit: end the dialog and pass the
            // request on to whatever loop runs after it.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (ApplyKeyboardRules(message))
            continue;
        if (m_hWnd != nullptr && IsDialogMessageA(m_hWnd, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    if (ownerWasEnabled)
        ::EnableWindow(owner, TRUE);
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
    return m_ended ? m_result : -1;
}

void CDialog::EndDialog(int result)
{
    m_ended = true;
    m_result = result;
}

void CDialog::OnOK()
{
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::UpdateData(BOOL saving)
{
    CDataExchange dx(*this, saving != FALSE);
    DoDataExchange(&dx);
    return dx.missing == 0;
}

BOOL CDialog::OnInitDialog()
{
    const bool itemsAdded = AddInitDataItems();
    const BOOL bound = UpdateData(FALSE);
    return itemsAdded && bound;
}

bool CDialog::AddInitDataItems()
{
    const InitDataResult data = LoadInitData(GetModuleHandleA(nullptr), m_templateId);
    bool allAdded = data.complete;
    for (const InitDataItem& item : data.items) {
        HWND control = ::GetDlgItem(m_hWnd, item.control);
        LRESULT added = CB_ERR;
        if (HasClass(control, "ComboBox"))
            added = ::SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
        else if (HasClass(control, "ListBox"))
            added = ::SendMessageA(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
        if (added < 0)
            allAdded = false;
    }
    return allAdded;
}

LRESULT CDialog::Default()
{
    if (m_hWnd == nullptr || m_defaultProc == nullptr)
        return 0;
    return CallWindowProcA(m_defaultProc, m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
}

HBRUSH CDialog::OnCtlColor(HDC, HWND, UINT)
{
    return reinterpret_cast<HBRUSH>(Default());
}

void CDialog::OnCloseCommand()
{
    HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
    if (cancel != nullptr && !::IsWindowEnabled(cancel)) {
        MessageBeep(MB_OK);
        return;
    }
    PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

bool CDialog::ApplyKeyboardRules(const MSG& message)
{
    if (m_hWnd == nullptr || message.message != WM_KEYDOWN)
        return false;
    if (message.wParam != VK_RETURN && message.wParam != VK_ESCAPE)
        return false;
    if (message.hwnd != m_hWnd && !IsChild(m_hWnd, message.hwnd))
        return false;

    // The control of the dialog that holds the focus (the focus itself may
    // be a part of it, such as the edit field of a combo box).
    HWND focus = GetFocus();
    HWND control = focus == m_hWnd ? nullptr : focus;
    while (control != nullptr && GetParent(control) != m_hWnd)
        control = GetParent(control);

    // A dropped list takes its own Enter and Escape: they close it.
    if (HasClass(control, "ComboBox") && ::SendMessageA(control, CB_GETDROPPEDSTATE, 0, 0))
        return false;

    if (message.wParam == VK_ESCAPE) {
        ::SendMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDCANCEL)));
        return true;
    }

    // A control that wants Enter for itself (a multi-line edit box) gets it.
    if (focus != nullptr && focus != m_hWnd) {
        MSG copy = message;
        const LRESULT code =
            ::SendMessageA(focus, WM_GETDLGCODE, message.wParam, reinterpret_cast<LPARAM>(&copy));
        if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))
            return false;
    }
    if (control != nullptr && IsPushButton(control) && ::IsWindowEnabled(control)) {
        ::SendMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(control), BN_CLICKED),
                       reinterpret_cast<LPARAM>(control));
        return true;
    }
    ::SendMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDOK)));
    return true;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_INITDIALOG)
        return FALSE;  // everything else reaches WindowProc first
    CDialog* dialog = reinterpret_cast<CDialog*>(lParam);
    if (dialog == nullptr)
        return TRUE;
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
    dialog->m_hWnd = window;
    // From here on every message of the window passes the message map first;
    // what the map does not take goes on to the window's own procedure.
    dialog->m_defaultProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc)));
    const CurrentMessage outer = dialog->m_current;
    dialog->m_current = CurrentMessage{message, wParam, lParam};
    const BOOL result = dialog->OnInitDialog();
    dialog->m_current = outer;
    return result;
}

LRESULT CALLBACK CDialog::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr || dialog->m_defaultProc == nullptr)
        return DefDlgProcA(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The window is going: hand it back to its own procedure and unbind.
        WNDPROC own = dialog->m_defaultProc;
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        SetWindowLongPtrA(window, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
        dialog->m_defaultProc = nullptr;
        if (!dialog->m_ended) {
            dialog->m_ended = true;
            dialog->m_result = -1;
        }
        return CallWindowProcA(own, window, message, wParam, lParam);
    }
    const CurrentMessage outer = dialog->m_current;
    dialog->m_current = CurrentMessage{message, wParam, lParam};
    const LRESULT result = dialog->Dispatch(message, wParam, lParam);
    dialog->m_current = outer;
    return result;
}

LRESULT CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A command from a disabled control is not carried out (a key that
    // stands for a disabled button does nothing), nor one from a control of
    // the dialog while the dialog itself is disabled: a message box of the
    // dialog is up, and the dialog takes no input then. Wine hands input that
    // was queued for a control before the box came to that control inside
    // the box's loop; Windows routes it to the box.
    if (message == WM_COMMAND && lParam != 0 &&
        (!::IsWindowEnabled(reinterpret_cast<HWND>(lParam)) || !::IsWindowEnabled(m_hWnd)))
        return 0;

    const MessageMap map = GetMessageMap();
    for (std::size_t i = 0; i < map.count; ++i) {
        const MessageMapEntry& entry = map.entries[i];
        if (entry.handler != nullptr && MapEntryMatches(entry, message, wParam))
            return entry.handler(*this, message, wParam, lParam);
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return 0;
        }
    }
    if (message == WM_CLOSE) {
        OnCloseCommand();
        return 0;
    }
    // The application's own commands (help) reach it through its main window.
    CWinApp* app = CWinApp::Current();
    if (message == WM_COMMAND && app != nullptr && app->m_pMainWnd == this && app->OnCommand(LOWORD(wParam)))
        return 0;
    return Default();
}
