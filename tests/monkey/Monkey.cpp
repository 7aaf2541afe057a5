// Monkey.cpp - a seeded random user for the real windowed programs. It
// starts orvane, quillet or tessaly as a process of its own beside the
// simulated driver (a random board file, which injects failures into random
// calls, and a trace file of its own), and sends it what a user can do:
// clicks on every button, enabled or not; choices in every selector, no
// choice included, and opened lists; rate texts good and bad; keys; the
// close box; moves of the window. It answers the message boxes that come.
//
// The whole time it checks that
//   - the program answers: a message sent to its dialog returns within 5 s,
//     plus, while the rate edit holds a long text of the monkey's, the time
//     that edit control was just seen to take to take and draw that text;
//   - every message box shows one of the program's failure texts, with the
//     program's name as its caption;
// and at the end of each life (the program ended by one of its roads) that
//   - the program did not crash and its exit code is 0;
//   - the driver trace is a legal sequence (TraceRules.h) and calls for
//     exactly the boxes that were shown, in that order;
//   - nothing is left behind: no thread, no process it started, no debugger.
// Then it starts the program again, until its time is up.
//
//   monkey.exe [--seed N] [--seconds S] [--program orvane|quillet|tessaly]...
//              [--slow-rates] [--verbose]
//
// It prints its seed first; the same seed gives the same stream of actions
// and board files (the timing, and so what each action meets, may differ).
// Exit status: 0 when no violation was found, 1 when one was, 2 on a usage
// error or when a program could not be started at all.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "simulator/Mix.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/DialogControls.h"
#include "tests/support/ProgramFacts.h"
#include "tests/support/SimulatorEnvironment.h"
#include "tests/support/TempFiles.h"
#include "tests/support/TraceFile.h"
#include "tests/support/Leftovers.h"
#include "tests/support/TraceRules.h"
#include "tests/support/RunSupport.h"

namespace {

using kestro_sim::Mix;

constexpr DWORD kAnswerMs = 5000;        // the longest a sent message may wait for an answer
constexpr DWORD kDialogWaitMs = 30000;   // the longest a program may take to show its dialog
constexpr DWORD kEndWaitMs = 10000;      // the longest a program may take to end after its road
constexpr DWORD kLongTextMs = 60000;     // the longest the rate edit may take to take a text
constexpr std::size_t kLongText = 1024;  // a rate text this long costs the edit control itself seconds

// An answer's time and the limit it had.
struct Answer {
    DWORD tookMs = 0;
    DWORD limitMs = kAnswerMs;
    // Keeps the one of the two that came closer to its limit.
    void Keep(DWORD took, DWORD limit)
    {
        if (static_cast<double>(took) / limit > static_cast<double>(tookMs) / limitMs) {
            tookMs = took;
            limitMs = limit;
        }
    }
};

// What a run of the monkey found, for one program.
struct Tally {
    long lives = 0;
    long actions = 0;
    std::map<std::string, long> byKind;  // actions by kind
    std::map<std::string, long> ends;    // lives by how they ended
    std::map<std::string, long> boxes;   // boxes by text
    long runs = 0;
    long passes = 0;
    DWORD slowestAnswerMs = 0;
    Answer closestAnswer;  // the answer that came closest to its limit
    DWORD slowestRateTextMs = 0;  // the edit control taking a rate text and drawing it
    std::vector<std::string> violations;
};

class Random {
public:
    explicit Random(uint64_t seed) : m_engine(seed) {}
    int Below(int n) { return n <= 1 ? 0 : static_cast<int>(m_engine() % static_cast<uint64_t>(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }
    bool Chance(int percent) { return Below(100) < percent; }
    // An index into `weights`, chosen in proportion to them.
    int Weighted(const std::vector<int>& weights)
    {
        int total = 0;
        for (int w : weights)
            total += w;
        int pick = Below(total);
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (pick < weights[i])
                return static_cast<int>(i);
            pick -= weights[i];
        }
        return 0;
    }

private:
    std::mt19937_64 m_engine;
};

// A board file: one to three boards, now and then one whose description
// cannot be read or that has no name, and failures injected into random
// calls of random operations.
std::string RandomBoardFile(Random& random, const ProgramFacts& layout)
{
    std::string text;
    const int boards = random.Between(1, 3);
    const int channelChoices[] = {0, 1, 2, 3, 4, 8, 16, 16, 16, 16};
    for (int b = 0; b < boards; ++b) {
        const int kind = random.Below(20);
        const std::string name = kind == 0 ? "noname" : "\"Board " + std::to_string(b) + "\"";
        text += "board " + name + " channels=" + std::to_string(channelChoices[random.Below(10)]);
        if (kind == 1)
            text += " unreadable";
        text += "\n";
    }
    std::vector<const char*> operations = {"Qlem_ConfigAI", "Qlem_GetCardInfo", "Qlem_CloseDriver"};
    if (layout.kind == RunKind::Polling)
        operations.push_back("Qlem_PollAI");
    else
        operations.insert(operations.end(), {layout.kind == RunKind::Pacer ? "Qlem_StartAI" : "Qlem_StartScanAI",
                                             "Qlem_GetAIBuffer", "Qlem_StopAI"});
    const int fails = random.Weighted({30, 40, 20, 10});
    for (int f = 0; f < fails; ++f) {
        const bool open = random.Chance(3);
        const char* operation = open ? "Qlem_OpenDriver" : operations[random.Below(static_cast<int>(operations.size()))];
        // Mostly early calls, so that failures of every step of a pass come
        // within a life.
        const int call = open ? 1 : random.Chance(70) ? random.Between(1, 12) : random.Between(13, 60);
        text += std::string("fail ") + operation + " status=" + std::to_string(random.Between(1, 0xFFFF)) +
                " call=" + std::to_string(call) + (random.Chance(10) ? "+" : "") + "\n";
    }
    return text;
}

// Rate texts: the bad ones a user may type, and good rates the boards take.
std::string RandomRateText(Random& random, bool slowRates)
{
    static const char* const kBad[] = {"", "not a number", "-5000", "1e39", "nan", "abc5000"};
    static const char* const kGood[] = {"5000", "30000", "1000", "100000", "250000", "2e4", " 7500Hz", "12345.678"};
    static const char* const kSlow[] = {"1", "2.5", "10", "40"};
    const int kind = random.Weighted({25, 10, 55, slowRates ? 10 : 0});
    if (kind == 0)
        return kBad[random.Below(6)];
    if (kind == 1) {
        // 64 KiB: all digits (a huge number), or a good number padded out.
        std::string text(65536, '9');
        if (random.Chance(50)) {
            text.assign(65536, random.Chance(50) ? ' ' : 'x');
            text.replace(0, 4, "5000");
        }
        return text;
    }
    if (kind == 2)
        return kGood[random.Below(8)];
    return kSlow[random.Below(4)];
}

// Sends a message and waits at most `limitMs` for its answer. False only
// when the answer did not come in time: a window that no longer exists (a
// dialog on its way out) fails at once, and that is no missing answer.
bool SendWithin(DWORD limitMs, HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result,
                DWORD* took = nullptr)
{
    const DWORD start = GetTickCount();
    const bool answered = SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, limitMs, result) != 0;
    const DWORD elapsed = GetTickCount() - start;
    if (took != nullptr)
        *took = elapsed;
    return answered || elapsed < limitMs;
}

std::string TextOf(HWND window, DWORD limitMs)
{
    wchar_t text[256] = {};
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, limitMs,
                             &ignored))
        return "<no answer>";
    return NarrowText(text);
}

// Alt held while a letter is pressed, as the keyboard sends it.
void PostAltLetter(HWND target, char letter)
{
    const WPARAM key = static_cast<WPARAM>(letter);
    const UINT scan = MapVirtualKeyA(static_cast<UINT>(key), 0);
    const UINT altScan = MapVirtualKeyA(VK_MENU, 0);
    PostMessageA(target, WM_SYSKEYDOWN, VK_MENU, 0x20000001 | (altScan << 16));
    PostMessageA(target, WM_SYSKEYDOWN, key, 0x20000001 | (scan << 16));
    PostMessageA(target, WM_SYSKEYUP, key, 0xE0000001 | (scan << 16));
    PostMessageA(target, WM_KEYUP, VK_MENU, 0xC0000001 | (altScan << 16));
}

const char* EndName(trace_rules::End end)
{
    switch (end) {
    case trace_rules::End::Closed: return "closed the driver (EXIT, Escape, close box, Alt+E)";
    case trace_rules::End::Failed: return "failure road";
    case trace_rules::End::Open: return "ended without the close (Enter)";
    case trace_rules::End::MidPass: return "stopped by the monkey's time";
    }
    return "?";
}

// One life of a program: started, driven, ended, checked.
class Life {
public:
    Life(const ProgramFacts& layout, uint64_t seed, bool slowRates, bool verbose, Tally& tally)
        : m_layout(layout), m_random(seed), m_slowRates(slowRates), m_verbose(verbose), m_tally(tally),
          m_seed(seed)
    {
    }

    // Runs the life until the program ends or `deadline` (GetTickCount) has
    // passed; false when the program could not be started (StartFailure()
    // says why).
    bool Run(DWORD deadline)
    {
        const std::string stem = UniqueTempStem(std::string("monkey-") + m_layout.name);
        m_trace = stem + "-trace.txt";
        m_boards = stem + "-boards.txt";
        DeleteFileA(m_trace.c_str());
        m_boardText = RandomBoardFile(m_random, m_layout);
        WriteTextFile(m_boards, m_boardText.c_str());
        m_before = RunningProcesses();
        {
            SimulatorEnvironment environment(m_boards, m_trace);
            if (!m_program.Start(ProgramFolder() + "\\" + m_layout.name + ".exe", ProgramFolder()))
                return false;
        }
        const int active = m_layout.activeButton;
        const char* caption = m_layout.caption;
        m_dialog = m_program.WaitForWindow(
            [active, caption](HWND window) { return HasCaption(window, caption) && GetDlgItem(window, active); },
            kDialogWaitMs);
        if (m_dialog == nullptr) {
            Violation(m_program.WhyNoWindow("its dialog"));
        } else {
            m_thread = GetWindowThreadProcessId(m_dialog, nullptr);
            // Most users choose a board first.
            if (m_random.Chance(85))
                SelectBoard();
            std::thread watch([this] { Watch(); });
            Drive(deadline);
            m_stopWatch = true;
            watch.join();
        }
        Finish();
        DeleteFileA(m_trace.c_str());
        DeleteFileA(m_boards.c_str());
        return true;
    }

    // Why the program could not be started: the call that failed, its error
    // and the system's words for it.
    std::string StartFailure() const { return m_program.WhyNoWindow("its dialog"); }

private:
    void Drive(DWORD deadline)
    {
        while (!m_program.Ended() && static_cast<LONG>(GetTickCount() - deadline) < 0) {
            HWND box = FindMessageBox();
            if (box != nullptr) {
                // Now and then the user works at the dialog while the box is
                // up: it must take nothing.
                if (m_random.Chance(30))
                    Act();
                AnswerBox(box);
                continue;
            }
            Act();
            Probe();
        }
    }

    HWND FindMessageBox() const { return ::FindMessageBox(m_thread, m_dialog); }

    void AnswerBox(HWND box)
    {
        HWND textControl = GetDlgItem(box, 0xFFFF);
        const std::string text = textControl != nullptr ? TextOf(textControl, AnswerLimitMs()) : "<no text>";
        const std::string caption = TextOf(box, AnswerLimitMs());
        m_shownBoxes.push_back(text);
        ++m_tally.boxes[text];
        bool known = false;
        for (const std::string& allowed : trace_rules::BoxTexts(m_layout))
            known = known || allowed == text;
        if (!known)
            Violation("a message box with the text \"" + text + "\"");
        if (caption != m_layout.name)
            Violation("a message box with the caption \"" + caption + "\"");

        const int how = m_random.Below(4);
        static const char* const kHow[] = {"OK clicked", "Enter", "Escape", "its close box"};
        Note(std::string("answer the box \"") + text + "\": " + kHow[how]);
        HWND ok = GetDlgItem(box, IDOK);
        if (how == 0)
            PostClick(ok);
        else if (how == 1)
            PostKey(ok != nullptr ? ok : box, VK_RETURN);
        else if (how == 2)
            PostKey(ok != nullptr ? ok : box, VK_ESCAPE);
        else
            PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (!WaitForGone(box)) {
            PostClick(ok);
            if (!WaitForGone(box))
                Violation("a message box that does not go when answered");
        }
    }

    bool WaitForGone(HWND box) const
    {
        const DWORD start = GetTickCount();
        while (IsWindow(box) && IsWindowVisible(box)) {
            if (GetTickCount() - start > AnswerLimitMs())
                return false;
            Sleep(2);
        }
        return true;
    }

    // The window that a key press goes to: the focus if it lies in the
    // dialog, else the dialog; null while the focus is elsewhere (a box).
    HWND KeyTarget() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(m_thread, &info) || info.hwndFocus == nullptr)
            return m_dialog;
        if (info.hwndFocus == m_dialog || IsChild(m_dialog, info.hwndFocus))
            return info.hwndFocus;
        return nullptr;
    }

    void Act()
    {
        const int kind = m_random.Weighted({30, 25, m_layout.rateEdit != 0 ? 10 : 0, 25, 3, 7});
        static const char* const kKinds[] = {"click", "selection", "rate text", "key", "close box", "move"};
        ++m_tally.actions;
        ++m_tally.byKind[kKinds[kind]];
        switch (kind) {
        case 0: Click(); break;
        case 1: Select(); break;
        case 2: TypeRate(); break;
        case 3: PressKey(); break;
        case 4:
            Note("close box");
            PostMessageA(m_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        default: {
            const int x = m_random.Between(-200, 900), y = m_random.Between(-100, 700);
            Note("move to " + std::to_string(x) + "," + std::to_string(y));
            SetWindowPos(m_dialog, nullptr, x, y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
            break;
        }
        }
    }

    void Click()
    {
        const bool exit = m_random.Chance(15);
        const int id = exit ? m_layout.exitButton : m_layout.activeButton;
        HWND button = GetDlgItem(m_dialog, id);
        Note(std::string("click ") + (exit ? "EXIT" : "ACTIVE") + (IsWindowEnabled(button) ? "" : " (disabled)"));
        PostClick(button);
    }

    void SelectBoard()
    {
        HWND combo = GetDlgItem(m_dialog, m_layout.boardSelector);
        DWORD_PTR count = 0;
        if (!SendWithin(AnswerLimitMs(), combo, CB_GETCOUNT, 0, 0, &count)) {
            NoAnswer("CB_GETCOUNT");
            return;
        }
        const int index = m_random.Below(static_cast<int>(count));
        Note("choose board " + std::to_string(index));
        PostMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        PostMessageA(m_dialog, WM_COMMAND, MAKEWPARAM(m_layout.boardSelector, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
    }

    void Select()
    {
        std::vector<int> selectors = {m_layout.boardSelector, m_layout.boardSelector, m_layout.rangeSelector,
                                      m_layout.typeSelector};
        selectors.insert(selectors.end(), m_layout.channelSelectors.begin(), m_layout.channelSelectors.end());
        const int id = selectors[m_random.Below(static_cast<int>(selectors.size()))];
        HWND combo = GetDlgItem(m_dialog, id);
        if (m_random.Chance(10)) {
            Note("open the list of " + std::to_string(id));
            PostMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
            return;
        }
        DWORD_PTR count = 0;
        if (!SendWithin(AnswerLimitMs(), combo, CB_GETCOUNT, 0, 0, &count)) {
            NoAnswer("CB_GETCOUNT");
            return;
        }
        const int index = m_random.Between(-1, static_cast<int>(count));
        Note("choose item " + std::to_string(index) + " of " + std::to_string(id));
        PostMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        PostMessageA(m_dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    }

    void TypeRate()
    {
        const std::string text = RandomRateText(m_random, m_slowRates);
        Note("rate \"" + (text.size() > 20 ? text.substr(0, 12) + "...(" + std::to_string(text.size()) + ")" : text) +
             "\"");
        // The edit control itself may take seconds over a text of 64 KiB (it
        // measures the whole text): that is the typing, not a program that
        // does not answer, so it gets a longer wait and the watch pauses. The
        // probe just before holds the program to its limit up to the typing.
        // The edit is made to draw the text at once, still within the
        // typing, so that its first drawing is the typing's too.
        Probe();
        HWND edit = GetDlgItem(m_dialog, m_layout.rateEdit);
        DWORD_PTR ignored = 0;
        ++m_typing;  // odd while typing
        const DWORD start = GetTickCount();
        if (!SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                                 kLongTextMs, &ignored) &&
            GetTickCount() - start >= kLongTextMs)
            NoAnswer("WM_SETTEXT of a rate text");
        const DWORD drawStart = GetTickCount();
        if (!SendMessageTimeoutA(edit, WM_PAINT, 0, 0, SMTO_NORMAL, kLongTextMs, &ignored) &&
            GetTickCount() - drawStart >= kLongTextMs)
            NoAnswer("WM_PAINT of a rate text");
        const DWORD took = GetTickCount() - start;
        // Each later drawing of a long text, or a key that the edit takes
        // into it, costs the edit control about as much again, on this
        // machine as loaded as it is now: while the text stays, every
        // answer may take that much more than its 5 s.
        m_editCostMs = text.size() >= kLongText ? took : 0;
        ++m_typing;
        if (took > m_tally.slowestRateTextMs)
            m_tally.slowestRateTextMs = took;
    }

    // The longest a message sent to the dialog may wait for its answer: 5 s,
    // and while the rate edit holds a long text, the time the edit control
    // itself took to take and draw it.
    DWORD AnswerLimitMs() const { return kAnswerMs + m_editCostMs.load(); }

    void PressKey()
    {
        HWND target = KeyTarget();
        if (target == nullptr)
            return;
        static const WPARAM kKeys[] = {VK_RETURN, VK_ESCAPE, VK_TAB, VK_SPACE, VK_LEFT,
                                       VK_RIGHT, VK_UP, VK_DOWN, VK_F1, 0};
        static const char* const kNames[] = {"Enter", "Escape", "Tab", "Space", "Left",
                                             "Right", "Up", "Down", "F1", "Alt+"};
        const int k = m_random.Weighted({4, 4, 14, 14, 8, 8, 8, 8, 6, 10});
        if (kKeys[k] == 0) {
            const char letters[] = "AAEESSXBQ";
            const char letter = m_random.Chance(60) ? letters[m_random.Below(9)] : static_cast<char>('A' + m_random.Below(26));
            Note(std::string("key Alt+") + letter);
            PostAltLetter(target, letter);
            return;
        }
        Note(std::string("key ") + kNames[k]);
        PostKey(target, kKeys[k]);
    }

    // The whole life long, a thread of the monkey's own sends the dialog a
    // message every 100 ms, and each must be answered within the limit. The
    // one pause is while a rate text is typed: the edit control itself takes
    // seconds to take 64 KiB of text, and that time is a figure of its own.
    void Watch()
    {
        while (!m_stopWatch) {
            const long typed = m_typing.load();
            const DWORD limit = AnswerLimitMs();
            DWORD_PTR ignored = 0;
            DWORD took = 0;
            const bool answered = SendWithin(limit, m_dialog, WM_NULL, 0, 0, &ignored, &took);
            const bool typing = (typed & 1) != 0 || m_typing.load() != typed;
            if (!typing && answered && took > m_watchSlowestMs)
                m_watchSlowestMs = took;
            if (!typing && answered)
                m_watchClosest.Keep(took, limit);
            if (!typing && !answered && !m_program.WaitForExit(0) && IsWindow(m_dialog))
                m_watchViolations.push_back("no answer to a message within " + LimitText(limit) + " (" +
                                            std::to_string(took) + " ms)");
            Sleep(100);
        }
    }

    static std::string LimitText(DWORD limitMs)
    {
        if (limitMs == kAnswerMs)
            return "5 s";
        return std::to_string(limitMs) + " ms (5 s and the rate edit's " + std::to_string(limitMs - kAnswerMs) +
               " ms with its text)";
    }

    // The program must take a sent message within its limit; it also paces
    // the actions to the program's pace.
    void Probe()
    {
        DWORD_PTR ignored = 0;
        DWORD took = 0;
        const DWORD limit = AnswerLimitMs();
        const bool answered = SendWithin(limit, m_dialog, WM_NULL, 0, 0, &ignored, &took);
        if (answered && took > m_tally.slowestAnswerMs)
            m_tally.slowestAnswerMs = took;
        if (answered)
            m_tally.closestAnswer.Keep(took, limit);
        if (!answered)
            NoAnswer("WM_NULL");
    }

    void NoAnswer(const char* message)
    {
        // A dialog that has just ended, or a process on its way out, does
        // not answer either: that is no fault.
        if (m_program.WaitForExit(0) || !IsWindow(m_dialog))
            return;
        Violation(std::string("no answer to ") + message +
                  (std::strstr(message, "rate") ? " within 60 s" : " within " + LimitText(AnswerLimitMs())));
    }

    void Finish()
    {
        bool ended = m_program.WaitForExit(0);
        if (!ended && m_dialog != nullptr && IsWindow(m_dialog)) {
            // The time is up while the program runs: it is ended by force,
            // and its trace is checked as far as it goes.
            m_program.End();
        } else if (!ended) {
            ended = m_program.WaitForExit(kEndWaitMs);
            if (!ended) {
                Violation("the program did not end after its dialog went");
                m_program.End();
            }
        }
        for (const std::string& v : m_watchViolations)
            Violation(v);
        if (m_watchSlowestMs > m_tally.slowestAnswerMs)
            m_tally.slowestAnswerMs = m_watchSlowestMs;
        m_tally.closestAnswer.Keep(m_watchClosest.tookMs, m_watchClosest.limitMs);
        const std::vector<std::string> lines = ReadTraceLines(m_trace);
        trace_rules::Verdict verdict = trace_rules::CheckTrace(m_layout, lines, ended);
        for (const std::string& v : verdict.violations)
            Violation("trace: " + v);
        m_tally.runs += verdict.runs;
        m_tally.passes += verdict.passes;
        if (ended) {
            DWORD code = 0;
            GetExitCodeProcess(m_program.Process(), &code);
            if (code != 0) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(code));
                Violation(std::string("exit code ") + hex + (code >= 0xC0000000u ? " (a crash)" : ""));
            }
            if (verdict.boxes != m_shownBoxes)
                Violation("the boxes shown (" + Join(m_shownBoxes) + ") are not those the failures call for (" +
                          Join(verdict.boxes) + ")");
            const std::string exe = std::string(m_layout.name) + ".exe";
            for (const std::string& left : LeftBehind(GetProcessId(m_program.Process()), exe, m_before))
                Violation("left behind: " + left);
            ++m_tally.ends[EndName(verdict.end)];
        } else {
            ++m_tally.ends["ended by the monkey's time"];
        }
        if (!m_violations.empty()) {
            std::string report = std::string(m_layout.name) + " life " + std::to_string(m_tally.lives) +
                                 " (life seed " + std::to_string(m_seed) + "):\n";
            for (const std::string& v : m_violations)
                report += "  violation: " + v + "\n";
            report += "  board file:\n";
            for (const std::string& line : Split(m_boardText))
                report += "    " + line + "\n";
            report += "  last actions:\n";
            for (const std::string& a : m_recent)
                report += "    " + a + "\n";
            report += "  trace (last lines):\n";
            for (std::size_t i = lines.size() > 25 ? lines.size() - 25 : 0; i < lines.size(); ++i)
                report += "    " + lines[i] + "\n";
            m_tally.violations.push_back(report);
            std::fputs(report.c_str(), stdout);
            std::fflush(stdout);
        }
    }

    void Violation(const std::string& what) { m_violations.push_back(what); }

    void Note(const std::string& action)
    {
        if (m_verbose)
            std::printf("  %s: %s\n", m_layout.name, action.c_str());
        m_recent.push_back(action);
        if (m_recent.size() > 20)
            m_recent.pop_front();
    }

    static std::string Join(const std::vector<std::string>& items)
    {
        std::string out;
        for (const std::string& item : items)
            out += (out.empty() ? "\"" : ", \"") + item + "\"";
        return out.empty() ? "none" : out;
    }
    static std::vector<std::string> Split(const std::string& text)
    {
        std::vector<std::string> lines;
        std::size_t from = 0;
        while (from < text.size()) {
            const std::size_t end = text.find('\n', from);
            lines.push_back(text.substr(from, end - from));
            if (end == std::string::npos)
                break;
            from = end + 1;
        }
        return lines;
    }

    const ProgramFacts& m_layout;
    Random m_random;
    bool m_slowRates;
    bool m_verbose;
    Tally& m_tally;
    uint64_t m_seed;
    std::string m_trace;
    std::string m_boards;
    std::string m_boardText;
    ChildProgram m_program;
    HWND m_dialog = nullptr;
    DWORD m_thread = 0;
    std::vector<std::string> m_shownBoxes;
    std::vector<std::string> m_violations;
    std::deque<std::string> m_recent;
    ProcessIds m_before;  // the processes that ran before the program started
    // The watch thread's: it alone writes these until it has been joined.
    std::atomic<bool> m_stopWatch{false};
    std::atomic<long> m_typing{0};
    std::atomic<DWORD> m_editCostMs{0};  // the rate edit's time with the long text it holds; 0: a short text
    DWORD m_watchSlowestMs = 0;
    Answer m_watchClosest;
    std::vector<std::string> m_watchViolations;
};

void PrintTally(const ProgramFacts& layout, const Tally& t, double seconds)
{
    std::printf("%s: %.0f s, %ld lives, %ld actions (%.1f a second), %ld runs, %ld passes, slowest answer %lu ms, "
                "closest to its limit %lu of %lu ms (%.2f), slowest rate text taken and drawn %lu ms, "
                "%zu lives with violations\n",
                layout.name, seconds, t.lives, t.actions, seconds > 0 ? t.actions / seconds : 0.0, t.runs, t.passes,
                static_cast<unsigned long>(t.slowestAnswerMs), static_cast<unsigned long>(t.closestAnswer.tookMs),
                static_cast<unsigned long>(t.closestAnswer.limitMs),
                static_cast<double>(t.closestAnswer.tookMs) / t.closestAnswer.limitMs,
                static_cast<unsigned long>(t.slowestRateTextMs), t.violations.size());
    for (const auto& k : t.byKind)
        std::printf("  action %-10s %ld\n", k.first.c_str(), k.second);
    for (const auto& e : t.ends)
        std::printf("  end    %-50s %ld\n", e.first.c_str(), e.second);
    for (const auto& b : t.boxes)
        std::printf("  box    %-22s %ld\n", b.first.c_str(), b.second);
    std::fflush(stdout);
}

int Usage()
{
    std::fprintf(stderr, "usage: monkey [--seed N] [--seconds S] [--program orvane|quillet|tessaly]... "
                         "[--slow-rates] [--verbose]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t seed = Mix(GetTickCount() ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32)) % 1000000000ull;
    double seconds = 20;
    bool slowRates = false, verbose = false;
    std::vector<const ProgramFacts*> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--program" && i + 1 < argc) {
            const std::string name = argv[++i];
            const ProgramFacts* found = FactsOf(name);
            if (found == nullptr)
                return Usage();
            programs.push_back(found);
        } else if (arg == "--slow-rates")
            slowRates = true;
        else if (arg == "--verbose")
            verbose = true;
        else
            return Usage();
    }
    if (programs.empty())
        for (const ProgramFacts& l : EachProgramFacts())
            programs.push_back(&l);

    std::printf("monkey: seed %llu (replay with --seed %llu), %.0f s per program\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), seconds);
    std::fflush(stdout);

    bool anyViolation = false;
    for (const ProgramFacts* layout : programs) {
        Tally tally;
        const DWORD start = GetTickCount();
        const DWORD deadline = start + static_cast<DWORD>(seconds * 1000);
        uint64_t programSeed = seed;
        for (const char* c = layout->name; *c != '\0'; ++c)
            programSeed = Mix(programSeed ^ static_cast<unsigned char>(*c));
        while (static_cast<LONG>(GetTickCount() - deadline) < 0) {
            const uint64_t lifeSeed = Mix(programSeed + static_cast<uint64_t>(tally.lives));
            ++tally.lives;
            Life life(*layout, lifeSeed, slowRates, verbose, tally);
            if (!life.Run(deadline)) {
                std::fprintf(stderr, "monkey: cannot start %s: %s\n", layout->name, life.StartFailure().c_str());
                return 2;
            }
        }
        PrintTally(*layout, tally, (GetTickCount() - start) / 1000.0);
        anyViolation = anyViolation || !tally.violations.empty();
    }
    std::printf("monkey: seed %llu: %s\n", static_cast<unsigned long long>(seed),
                anyViolation ? "violations found" : "no violation");
    return anyViolation ? 1 : 0;
}
