// AppMain.cpp - the entry point of a windowed program: it runs the one
// application object that the program's static initialisation constructed.
#include "frame/App.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    CWinApp* app = CWinApp::Current();
    if (app == nullptr)
        return 1;
    // A dialog program's InitInstance runs its one modal dialog and returns
    // FALSE, so the program ends when the dialog ends; the frame has no
    // message loop of its own to run after it. The exit status is the one
    // the application set: 0, or not 0 when its dialog could not be made.
    app->InitInstance();
    return app->m_exitCode;
}
