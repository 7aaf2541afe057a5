// ConsoleKeyboard.h - the console's keyboard as the count loop sees it: key
// presses waiting in the console input, read from its input events.
#pragma once

#include <windows.h>

#include <vector>

// Whether one console input event is a key press that a "key waiting" test
// counts: a key going down that gives a character, or a key that gives none
// but stands for itself (arrows, function keys, Home, Insert ...). Modifier
// and lock keys alone (Shift, Ctrl, Alt, the Windows and menu keys, Caps,
// Num and Scroll Lock) are not key presses; neither are key releases, mouse,
// focus, menu or size events.
bool IsKeyPress(const INPUT_RECORD& event);

// The console input of the process ("CONIN$", whatever the standard input
// is). Opening it asks the console for its input once, without reading
// anything: the console then reads the keyboard in its own mode from the
// start, before the first prompt shows, so keys typed right after a prompt
// reach the console as keys.
class ConsoleKeyboard {
public:
    ConsoleKeyboard();
    ~ConsoleKeyboard();
    ConsoleKeyboard(const ConsoleKeyboard&) = delete;
    ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

    // True when a key press (IsKeyPress) is waiting; nothing is read. False
    // without a console.
    bool KeyPressWaiting();

    // Reads and drops every waiting input event, so that a later read waits
    // for a new key.
    void TakeWaitingInput();

private:
    HANDLE m_hInput;
    std::vector<INPUT_RECORD> m_events;  // the waiting events of the last look
};
