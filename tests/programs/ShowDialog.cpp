// ShowDialog.cpp - starts one program, waits for its dialog, chooses a board
// as the user does, and prints "ready" with the dialog's client size and the
// plot frame's place in the window (left, top, right, bottom, from the
// window's top left corner, as a picture of the whole window shows it); then
// takes commands, one a line, on its input, and at its end (or an empty
// line) ends the program through "&EXIT". scripts/screenshots uses it to
// photograph each dialog, still or during a run, and scripts/record-run to
// drive a dialog program's recorded run.
//
//   show_dialog.exe <program.exe> <caption> <board> [run]
//
// With "run" it presses "&ACTIVE" and waits for three passes of the run
// before "ready"; the command "hold" then lets the run go on for a while and
// stops the program's thread between two passes, where the screen shows the
// whole of the last pass's paint, and prints "held". The command "passes N"
// lets the run go on until N blocks in all have been fetched or polled, and
// prints "passes N"; "box" waits for the program's next message box, presses
// its OK and prints "box" with its text. The next command lets a held run go
// on; the end stops the run first, unless it has ended by itself.
//
// Between passes: each pass acquires a block, invalidates the dialog, paints
// every control and takes one message. The thread is held only where no
// paint is under way: after a paced pass's start call (the last line of the
// simulator's trace, KESTRO_SIM_TRACE, is a "Qlem_StartAI(" call, so the block
// is not fetched yet), or while the dialog is invalid and not yet painted
// (orvane's pause after its poll).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/Wnd.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/DialogControls.h"
#include "tests/support/ProgramFacts.h"
#include "tests/support/RunSupport.h"
#include "tests/support/TraceFile.h"

namespace {

// The traced calls whose text starts with `call`, the stamps set aside.
long CountTraceCalls(const std::vector<TraceEntry>& entries, const std::string& call)
{
    long n = 0;
    for (const TraceEntry& entry : entries)
        n += entry.text.compare(0, call.size(), call) == 0;
    return n;
}

// The plot's frame: the black frame among the dialog's controls.
HWND FindPlotFrame(HWND dialog)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char cls[32] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BLACKFRAME)
            return child;
    }
    return nullptr;
}

HWND FindButton(HWND dialog, const char* text)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (ControlText(child) == text)
            return child;
    }
    return nullptr;
}

class Run {
public:
    Run(const ChildProgram& program, HWND dialog, std::string trace)
        : m_program(program), m_dialog(dialog), m_trace(std::move(trace))
    {
    }
    ~Run() { Go(); }

    // Presses "&ACTIVE" and waits for three fetched or polled blocks.
    bool Start()
    {
        m_active = FindButton(m_dialog, "&ACTIVE");
        if (m_active == nullptr)
            return false;
        PostClick(m_active);
        const DWORD start = GetTickCount();
        while (Passes() < 3) {
            if (m_program.Ended() || GetTickCount() - start > 10000)
                return false;
            Sleep(20);
        }
        return true;
    }

    // Lets the run go on for `ms`, then holds its thread between two passes.
    bool Hold(DWORD ms)
    {
        Go();
        Sleep(ms);
        for (int tries = 0; tries < 2000; ++tries) {
            if (SuspendThread(m_program.Thread()) == static_cast<DWORD>(-1))
                return false;
            if (BetweenPasses()) {
                m_held = true;
                return true;
            }
            ResumeThread(m_program.Thread());
            Sleep(1 + tries % 5);
        }
        return false;
    }

    // Lets the run go on until the trace holds `passes` fetched or polled
    // blocks in all; the run goes on after that.
    bool GoUntil(long passes)
    {
        Go();
        const DWORD start = GetTickCount();
        while (Passes() < passes) {
            if (m_program.Ended() || GetTickCount() - start > 60000)
                return false;
            Sleep(20);
        }
        return true;
    }

    void Go()
    {
        if (m_held)
            ResumeThread(m_program.Thread());
        m_held = false;
    }

    // Waits for the program's next message box, presses its OK and waits for
    // it to go; its text, or empty if none came.
    std::string AnswerBox()
    {
        Go();
        const DWORD thread = GetWindowThreadProcessId(m_dialog, nullptr);
        const DWORD start = GetTickCount();
        HWND box = nullptr;
        while ((box = FindMessageBox(thread, m_dialog)) == nullptr) {
            if (m_program.Ended() || GetTickCount() - start > 30000)
                return {};
            Sleep(10);
        }
        HWND textControl = GetDlgItem(box, 0xFFFF);
        const std::string text = textControl != nullptr ? ControlText(textControl) : "?";
        PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        for (int i = 0; i < 1000 && IsWindow(box); ++i)
            Sleep(10);
        return IsWindow(box) ? std::string() : text;
    }

    // Presses "&STOP", unless the run has ended by itself, and waits for the
    // button to say "&ACTIVE" again.
    void Stop()
    {
        Go();
        if (m_active == nullptr || ControlText(m_active) != "&STOP")
            return;
        PostClick(m_active);
        for (int i = 0; i < 500 && ControlText(m_active) != "&ACTIVE"; ++i)
            Sleep(10);
    }

private:
    long Passes() const
    {
        const std::vector<TraceEntry> entries = ReadTraceEntries(m_trace);
        return CountTraceCalls(entries, "Qlem_GetAIBuffer(") + CountTraceCalls(entries, "Qlem_PollAI(");
    }
    bool BetweenPasses() const
    {
        const std::vector<TraceEntry> entries = ReadTraceEntries(m_trace);
        if (!entries.empty() && entries.back().text.compare(0, 13, "Qlem_StartAI(") == 0)
            return true;
        RECT invalid{};
        return GetUpdateRect(m_dialog, &invalid, FALSE) != FALSE;
    }

    const ChildProgram& m_program;
    HWND m_dialog;
    std::string m_trace;
    HWND m_active = nullptr;
    bool m_held = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "run") == 0)) {
        std::fprintf(stderr, "usage: show_dialog <program.exe> <caption> <board> [run]\n");
        return 2;
    }
    const bool running = argc == 5;
    const char* trace = std::getenv("KESTRO_SIM_TRACE");
    if (running && (trace == nullptr || *trace == '\0')) {
        std::fprintf(stderr, "show_dialog: a run needs KESTRO_SIM_TRACE\n");
        return 2;
    }
    // The program's controls, by the file name of its executable.
    const ProgramFacts* facts = FactsOf(FileStem(argv[1]));
    if (facts == nullptr) {
        std::fprintf(stderr, "show_dialog: %s is not one of the dialog programs\n", argv[1]);
        return 2;
    }
    // A program still running at any return below is ended by force.
    ChildProgram program;
    if (!program.Start(argv[1])) {
        std::fprintf(stderr, "show_dialog: cannot start %s: %s\n", argv[1], program.WhyNoWindow("its dialog").c_str());
        return 1;
    }
    const char* caption = argv[2];
    HWND dialog = program.WaitForWindow([caption](HWND window) { return HasCaption(window, caption); }, 10000);
    if (dialog == nullptr) {
        std::fprintf(stderr, "show_dialog: no window \"%s\": %s\n", argv[2],
                     program.WhyNoWindow(std::string("the window \"") + argv[2] + "\"").c_str());
        return 1;
    }
    ChooseItem(dialog, facts->boardSelector, std::atoi(argv[3]));
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Run run(program, dialog, running ? trace : "");
    if (running && !run.Start()) {
        std::fprintf(stderr, "show_dialog: the run did not start\n");
        return 1;
    }
    Sleep(300);
    RECT client{};
    GetClientRect(dialog, &client);
    RECT window{};
    GetWindowRect(dialog, &window);
    RECT plot{};
    if (HWND frame = FindPlotFrame(dialog))
        GetWindowRect(frame, &plot);
    std::printf("ready %ld %ld %ld %ld %ld %ld\n", client.right, client.bottom, plot.left - window.left,
                plot.top - window.top, plot.right - window.left, plot.bottom - window.top);
    std::fflush(stdout);

    char line[64];
    long passes = 0;
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strcmp(line, "hold\n") == 0) {
            if (!running || !run.Hold(80)) {
                std::fprintf(stderr, "show_dialog: could not hold the run between passes\n");
                return 1;
            }
            std::printf("held\n");
        } else if (std::sscanf(line, "passes %ld", &passes) == 1) {
            if (!running || !run.GoUntil(passes)) {
                std::fprintf(stderr, "show_dialog: the run did not reach %ld passes\n", passes);
                return 1;
            }
            std::printf("passes %ld\n", passes);
        } else if (std::strcmp(line, "box\n") == 0) {
            const std::string text = running ? run.AnswerBox() : std::string();
            if (text.empty()) {
                std::fprintf(stderr, "show_dialog: no message box came, or it would not go\n");
                return 1;
            }
            std::printf("box %s\n", text.c_str());
        } else {
            break;
        }
        std::fflush(stdout);
    }
    if (running)
        run.Stop();
    PostClick(GetDlgItem(dialog, IDCANCEL));
    return program.WaitForExit(10000) ? 0 : 1;
}
