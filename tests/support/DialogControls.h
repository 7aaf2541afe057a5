// DialogControls.h - a dialog's controls read and worked as a user would,
// from this process or another one. Texts are read with the wide-character
// messages, which the system carries across processes for every control.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

inline std::string NarrowText(const wchar_t* text)
{
    char out[512] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

// The control's text (up to 255 characters).
inline std::string ControlText(HWND control)
{
    wchar_t text[256] = {};
    SendMessageW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    return NarrowText(text);
}

// A combo box's items in order; an item of 256 characters or more reads as
// empty.
inline std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t text[256] = {};
        if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) < 256)
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(NarrowText(text));
    }
    return items;
}

// Chooses item `index` of the dialog's combo box `selector` as the user does:
// the selection, then the notification to the dialog. Each message waits at
// most 5 s for the dialog's thread; false if one was not taken.
inline bool ChooseItem(HWND dialog, int selector, int index)
{
    HWND combo = GetDlgItem(dialog, selector);
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0, SMTO_NORMAL, 5000,
                               &ignored) != 0 &&
           SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(selector, CBN_SELCHANGE),
                               reinterpret_cast<LPARAM>(combo), SMTO_NORMAL, 5000, &ignored) != 0;
}

// Queues a click on a button, as a press of it does; returns at once.
inline void PostClick(HWND button)
{
    PostMessageA(button, BM_CLICK, 0, 0);
}

// Queues a key press as the keyboard delivers it: down, then up, with the
// key's scan code, through the target window's queue; returns at once.
inline void PostKey(HWND target, WPARAM key)
{
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(key), 0);
    PostMessageA(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, key, 0xC0000001 | (scan << 16));
}
