// AppMain.cpp - the entry point of a windowed program: it runs the one
// application object that the program's static initialisation constructed.
#include "frame/App.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    CWinApp* app = CWinApp::Current();
    if (app == nullptr)
        return 1;
    if (!app->InitInstance())
        return 0;
    return app->Run();
}
