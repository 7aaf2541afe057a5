// MessageMap.h - a dialog's message map: a table read top to bottom, each row
// (message, control number, notification, handler). The first row that
// matches a message handles it; a message that no row matches gets the
// dialog's default processing.
//
//   const MessageMapEntry kMap[] = {
//       { WM_PAINT,   0,         0,             MapHandler<&MyDialog::OnPaint> },
//       { WM_COMMAND, IDC_BOARD, CBN_SELCHANGE, MapHandler<&MyDialog::OnSelchangeBoard> },
//   };
//
// Rows for WM_COMMAND match the control number and the notification code;
// rows for other messages ignore both. The row message WM_CTLCOLOR matches
// every control-colour message (WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC) and
// passes the kind of control (CTLCOLOR_STATIC, ...) to its handler.
#pragma once

#include <windows.h>

#include <cstddef>
#include <type_traits>

#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif

class CDialog;

using MapHandlerCall = LRESULT (*)(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message;
    int control;        // WM_COMMAND rows: the control number
    UINT notification;  // WM_COMMAND rows: BN_CLICKED, CBN_SELCHANGE, ...
    MapHandlerCall handler;
};

struct MessageMap {
    const MessageMapEntry* entries;
    std::size_t count;
};

template <std::size_t N>
constexpr MessageMap MakeMessageMap(const MessageMapEntry (&entries)[N])
{
    return MessageMap{entries, N};
}

// The handler kinds a map row can call: a command or plain message handler
// (no arguments), the drag-icon query (returns the cursor), and the colour
// query (device context, control, kind of control; returns the brush).
namespace message_map_detail {

template <class D>
LRESULT Invoke(void (D::*handler)(), CDialog& dialog, UINT, WPARAM, LPARAM)
{
    (static_cast<D&>(dialog).*handler)();
    return 0;
}

template <class D>
LRESULT Invoke(HCURSOR (D::*handler)(), CDialog& dialog, UINT, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>((static_cast<D&>(dialog).*handler)());
}

template <class D>
LRESULT Invoke(HBRUSH (D::*handler)(HDC, HWND, UINT), CDialog& dialog, UINT message, WPARAM wParam,
               LPARAM lParam)
{
    const UINT kind = message - WM_CTLCOLORMSGBOX;
    return reinterpret_cast<LRESULT>((static_cast<D&>(dialog).*handler)(
        reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), kind));
}

} // namespace message_map_detail

template <auto Handler>
LRESULT MapHandler(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return message_map_detail::Invoke(Handler, dialog, message, wParam, lParam);
}

// True when the row handles this message.
inline bool MapEntryMatches(const MessageMapEntry& entry, UINT message, WPARAM wParam)
{
    if (entry.message == WM_CTLCOLOR)
        return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
    if (entry.message != message)
        return false;
    if (message == WM_COMMAND)
        return LOWORD(wParam) == static_cast<WORD>(entry.control) &&
               HIWORD(wParam) == static_cast<WORD>(entry.notification);
    return true;
}
