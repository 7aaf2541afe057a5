// App.cpp - the application object.
#include "frame/App.h"

// Constant-initialised, so it is null before any global object's constructor runs.
CWinApp* CWinApp::s_current = nullptr;

CWinApp::CWinApp(const char* appName)
    : m_pszAppName(appName != nullptr ? std::string(appName) : ApplicationName())
{
    if (s_current == nullptr)
        s_current = this;
}

CWinApp::~CWinApp()
{
    // Destroying an object that never became current leaves the current one in place.
    if (s_current == this)
        s_current = nullptr;
}

bool CWinApp::OnCommand(UINT command)
{
    const AppCommandMap map = GetMessageMap();
    for (std::size_t i = 0; i < map.count; ++i) {
        // A row with a null handler is passed over, so a later row can still take the command.
        if (map.entries[i].command == command && map.entries[i].handler != nullptr) {
            (this->*map.entries[i].handler)();
            return true;
        }
    }
    return false;
}

void CWinApp::OnHelp()
{
    MessageBeep(MB_OK);
}
