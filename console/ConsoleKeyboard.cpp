// ConsoleKeyboard.cpp - see ConsoleKeyboard.h.
#include "console/ConsoleKeyboard.h"

#include <algorithm>

bool IsKeyPress(const INPUT_RECORD& event)
{
    if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown)
        return false;
    if (event.Event.KeyEvent.uChar.UnicodeChar != 0)
        return true;
    switch (event.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return false;
    default:
        // Key code 0 too: a key the console could not name (Wine's console
        // in a terminal gives no code to Home and End) was still pressed.
        return true;
    }
}

ConsoleKeyboard::ConsoleKeyboard()
    : m_hInput(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr))
{
    // The first look at the input makes the console start reading the
    // keyboard; until then a terminal under the console still edits the
    // typed lines itself, and an Enter typed then never ends an answer.
    // (Counting the waiting events is not enough for that; a look is.)
    if (m_hInput != INVALID_HANDLE_VALUE) {
        INPUT_RECORD event;
        DWORD seen = 0;
        PeekConsoleInputW(m_hInput, &event, 1, &seen);
    }
}

ConsoleKeyboard::~ConsoleKeyboard()
{
    if (m_hInput != INVALID_HANDLE_VALUE)
        CloseHandle(m_hInput);
}

bool ConsoleKeyboard::KeyPressWaiting()
{
    if (m_hInput == INVALID_HANDLE_VALUE)
        return false;
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(m_hInput, &waiting) || waiting == 0)
        return false;
    m_events.resize(waiting);
    DWORD seen = 0;
    if (!PeekConsoleInputW(m_hInput, m_events.data(), waiting, &seen))
        return false;
    return std::any_of(m_events.begin(), m_events.begin() + seen, IsKeyPress);
}

void ConsoleKeyboard::TakeWaitingInput()
{
    if (m_hInput != INVALID_HANDLE_VALUE)
        FlushConsoleInputBuffer(m_hInput);
}
