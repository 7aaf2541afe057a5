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

#include "../support/ChildProgram.h"
#include "../support/DialogControls.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: show_dialog <program.exe> <caption> <board>\n");
        return 2;
    }
    // A program still running at any return below is ended by force.
    ChildProgram program;
    if (!program.Start(argv[1])) {
        std::fprintf(stderr, "show_dialog: cannot start %s\n", argv[1]);
        return 1;
    }
    const char* caption = argv[2];
    HWND dialog = program.WaitForWindow([caption](HWND window) { return HasCaption(window, caption); }, 10000);
    if (dialog == nullptr) {
        std::fprintf(stderr, "show_dialog: no window \"%s\"\n", argv[2]);
        return 1;
    }
    ChooseItem(dialog, 1000, std::atoi(argv[3]));
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);
    RECT client{};
    GetClientRect(dialog, &client);
    std::printf("ready %ld %ld\n", client.right, client.bottom);
    std::fflush(stdout);

    char line[64];
    std::fgets(line, sizeof line, stdin);
    PostClick(GetDlgItem(dialog, IDCANCEL));
    return program.WaitForExit(10000) ? 0 : 1;
}
