// App.h - the application object. A program has exactly one, a global
// constructed during static initialisation; the program's entry point
// (AppMain.cpp) runs it: InitInstance, which runs the program's modal
// dialog and returns FALSE, and then ends with m_exitCode.
#pragma once

#include "frame/Wnd.h"

#include <string>

class CWinApp;

// A command handler of the application object, and its command map: a
// table of (command number, handler) read top to bottom.
using AppCommandHandler = void (CWinApp::*)();
struct AppCommandEntry {
    UINT command;
    AppCommandHandler handler;
};
struct AppCommandMap {
    const AppCommandEntry* entries;
    std::size_t count;
};

#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

class CWinApp {
public:
    // A null name: the application's name is the running program's file
    // name without its extension (ApplicationName()).
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual AppCommandMap GetMessageMap() const { return AppCommandMap{nullptr, 0}; }
    virtual BOOL InitInstance() { return FALSE; }

    // Carries out a command through the command map; false when no row takes it.
    bool OnCommand(UINT command);
    // The standard help command. The programs have no help file, so it only
    // sounds the default beep.
    void OnHelp();

    // The three-dimensional look of the dialogs; the controls have it
    // already, so this only reports success.
    BOOL Enable3dControls() { return TRUE; }

    // The one application object of the process, or null before it exists.
    static CWinApp* Current() { return s_current; }

    std::string m_pszAppName;
    CWnd* m_pMainWnd = nullptr;
    // The program's exit status: 0 unless InitInstance set another.
    int m_exitCode = 0;

private:
    static CWinApp* s_current;
};

// Support for embedded controls. The dialogs embed none, so there is nothing
// to prepare.
inline void EnableControlContainer() {}
