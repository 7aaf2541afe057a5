// ShowDialog.cpp - starts one program, waits for its dialog, chooses a board
// as the user does, and prints "ready" with the dialog's client size; then
// waits for a line on its input (or its end) and ends the program through
// "&EXIT". scripts/screenshots uses it to photograph each dialog.
//
//   show_dialog.exe <program.exe> <caption> <board>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Search {
    DWORD process;
    const char* caption;
    HWND found;
};

BOOL CALLBACK Match(HWND window, LPARAM data)
{
    Search& s = *reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char text[128] = {};
    GetWindowTextA(window, text, sizeof text);
    if (process == s.process && IsWindowVisible(window) && lstrcmpA(text, s.caption) == 0) {
        s.found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: show_dialog <program.exe> <caption> <board>\n");
        return 2;
    }
    std::string command = std::string("\"") + argv[1] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "show_dialog: cannot start %s\n", argv[1]);
        return 1;
    }
    Search search{process.dwProcessId, argv[2], nullptr};
    for (int i = 0; i < 1000 && search.found == nullptr; ++i) {
        EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr && WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0)
            break;
    }
    if (search.found == nullptr) {
        std::fprintf(stderr, "show_dialog: no window \"%s\"\n", argv[2]);
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    HWND dialog = search.found;
    HWND board = GetDlgItem(dialog, 1000);
    SendMessageA(board, CB_SETCURSEL, static_cast<WPARAM>(std::atoi(argv[3])), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1000, CBN_SELCHANGE), reinterpret_cast<LPARAM>(board));
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);
    RECT client{};
    GetClientRect(dialog, &client);
    std::printf("ready %ld %ld\n", client.right, client.bottom);
    std::fflush(stdout);

    char line[64];
    std::fgets(line, sizeof line, stdin);
    PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
