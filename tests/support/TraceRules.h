// TraceRules.h - what a windowed program's driver trace may hold: the legal
// sequences of driver calls from its start to its end, read line by line as
// a state machine, and the message boxes that the failures in it call for.
//
// A program's life, as the trace shows it:
//   open; one card-info call per listed board, in board order;
//   then runs, each: configure; passes until a stop press (which calls
//   nothing) or a failure. A pass is a poll (orvane), or start, fetch, stop
//   (quillet, tessaly: start of a scan);
//   a failed call shows its box and ends the program: nothing follows it,
//   except the stop that still ends an acquisition whose fetch failed;
//   the close comes only from an idle dialog ("&EXIT", Escape, close box)
//   and is the last call; Enter or a quit request end it with no close.
// A program's own steps add their calls (its facts' extraCalls): those of
// the initialisation right after the listing, once; those of a board change
// wherever a board can be chosen (idle, or between passes); those of a pass
// right after each complete pass, before anything else.
// A board chosen during a run is used from the next pass without a new
// configuration; a scan keeps its channel and range lists for the whole run.
// Every pass asks for the program's block: its facts' sample count, and in a
// scan its facts' channels.
#pragma once

#include "tests/support/ProgramFacts.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace trace_rules {

// One traced call: "Qlem_StartAI(0, 1, 0, 5000, 100) = 0".
struct Call {
    std::string op;                 // "Qlem_StartAI"
    std::vector<std::string> args;  // "0", "1", "0", "5000", "100"
    long status = 0;
};

inline bool ParseCall(const std::string& line, Call* call)
{
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(") = ");
    if (line.compare(0, 5, "Qlem_") != 0 || open == std::string::npos || close == std::string::npos || close < open)
        return false;
    call->op = line.substr(0, open);
    call->args.clear();
    const std::string inside = line.substr(open + 1, close - open - 1);
    std::size_t from = 0;
    while (!inside.empty()) {
        const std::size_t comma = inside.find(", ", from);
        call->args.push_back(inside.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 2;
    }
    const std::string status = line.substr(close + 4);
    char* end = nullptr;
    call->status = std::strtol(status.c_str(), &end, 10);
    return !status.empty() && end != nullptr && *end == '\0';
}

// The texts of the boxes a failed call shows.
inline const char* BoxTextOf(const std::string& op)
{
    if (op == "Qlem_ConfigAI")
        return "AI Config Error!";
    if (op == "Qlem_PollAI")
        return "AI Polling Error!";
    if (op == "Qlem_StartAI" || op == "Qlem_StartScanAI")
        return "AI Start Error!";
    if (op == "Qlem_GetAIBuffer")
        return "Get AI Buffer Error!";
    if (op == "Qlem_StopAI")
        return "Stop AI Error!";
    return nullptr;
}

// Every box text a program of this mode may show.
inline std::vector<std::string> BoxTexts(RunKind mode)
{
    if (mode == RunKind::Polling)
        return {"AI Config Error!", "AI Polling Error!"};
    return {"AI Config Error!", "AI Start Error!", "Get AI Buffer Error!", "Stop AI Error!"};
}

// Every box text the program of these facts may show: its mode's, and those
// of its own steps' calls.
inline std::vector<std::string> BoxTexts(const ProgramFacts& facts)
{
    std::vector<std::string> texts = BoxTexts(facts.kind);
    for (const ExtraCall& call : facts.extraCalls) {
        if (call.box != nullptr)
            texts.push_back(call.box);
    }
    return texts;
}

// What a program asks the driver for: its kind of run, the samples of a
// block (all channels together), the channels of a scan, and the calls of
// its own steps.
struct PassShape {
    RunKind kind;
    int samples;
    int channels;
    std::vector<ExtraCall> extraCalls = {};
};

inline PassShape PassShapeOf(const ProgramFacts& facts)
{
    return {facts.kind, facts.samples, static_cast<int>(facts.channelSelectors.size()), facts.extraCalls};
}

// Whether a traced call is `extra`; `board` is what "{board}" must be, any
// number when empty.
inline bool IsExtraCall(const ExtraCall& extra, const Call& call, const std::string& board)
{
    if (call.op != extra.op)
        return false;
    Call pattern;
    if (!ParseCall(std::string(extra.op) + "(" + extra.args + ") = 0", &pattern) || pattern.args.size() != call.args.size())
        return false;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const std::string& arg = call.args[i];
        if (pattern.args[i] != "{board}") {
            if (arg != pattern.args[i])
                return false;
        } else if (board.empty() ? arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos
                                 : arg != board) {
            return false;
        }
    }
    return true;
}

// How a life ended, as the trace tells it.
enum class End {
    Open,     // the trace stops in the idle dialog or between passes: Enter, a quit request
    Closed,   // the last call is the close: "&EXIT", Escape, the close box
    Failed,   // a failure's box ended it
    MidPass,  // the trace stops inside a pass: only legal while the program still runs
};

struct Verdict {
    std::vector<std::string> violations;  // each with the line number and the line
    std::vector<std::string> boxes;       // the boxes the failures call for, in order
    End end = End::Open;
    long runs = 0;
    long passes = 0;
    bool acquisitionLeftRunning = false;  // a failed stop: the driver still acquires at the end
};

class TraceChecker {
public:
    explicit TraceChecker(const PassShape& shape)
        : m_mode(shape.kind), m_samples(std::to_string(shape.samples)), m_channels(std::to_string(shape.channels))
    {
        for (const ExtraCall& call : shape.extraCalls) {
            if (call.when == StepMoment::AtInit)
                m_atInit.push_back(call);
            else if (call.when == StepMoment::AtBoardChange)
                m_atBoardChange.push_back(call);
            else
                m_eachPass.push_back(call);
        }
    }

    // Feeds the next line of the trace.
    void Line(const std::string& line)
    {
        ++m_lineNumber;
        Call call;
        if (!ParseCall(line, &call)) {
            Violation(line, "not a driver call");
            return;
        }
        switch (m_state) {
        case State::Opening: Opening(call, line); break;
        case State::Listing: Listing(call, line); break;
        case State::Initialising: Initialising(call, line); break;
        case State::Idle: Idle(call, line); break;
        case State::Running: Running(call, line); break;
        case State::PassSteps: PassSteps(call, line); break;
        case State::Started: Started(call, line); break;
        case State::Fetched: AfterFetch(call, line, true); break;
        case State::FetchFailed: AfterFetch(call, line, false); break;
        case State::Ended:
            Violation(line, "a driver call after a failure's box (only the stop after a failed fetch may follow)");
            break;
        case State::Closed: Violation(line, "a driver call after the close"); break;
        }
    }

    // The verdict so far; `processEnded`: the trace is complete.
    Verdict Result(bool processEnded) const
    {
        Verdict v = m_verdict;
        switch (m_state) {
        case State::Closed: v.end = End::Closed; break;
        case State::Ended: v.end = End::Failed; break;
        case State::Started:
        case State::Fetched:
        case State::FetchFailed:
        case State::PassSteps:
            v.end = End::MidPass;
            if (processEnded)
                v.violations.push_back("the program ended inside a pass, with its acquisition neither fetched "
                                       "nor stopped and no failure");
            break;
        case State::Listing:
        case State::Initialising:
            v.end = End::Open;
            if (processEnded && !m_atInit.empty())
                v.violations.push_back("the program ended without the calls of its own initialisation step");
            break;
        default: v.end = End::Open; break;
        }
        return v;
    }

private:
    enum class State { Opening, Listing, Initialising, Idle, Running, Started, Fetched, FetchFailed, PassSteps, Ended, Closed };

    void Violation(const std::string& line, const std::string& what)
    {
        m_verdict.violations.push_back("line " + std::to_string(m_lineNumber) + " \"" + line + "\": " + what);
    }
    void Fail(const Call& call, const char* box = nullptr)
    {
        m_verdict.boxes.push_back(box != nullptr ? box : BoxTextOf(call.op));
        m_state = State::Ended;
    }
    // The board change's own calls: a board can be chosen whenever the
    // dialog takes a message, so idle or between passes.
    bool BoardChangeCall(const Call& call) const
    {
        for (const ExtraCall& extra : m_atBoardChange) {
            if (IsExtraCall(extra, call, ""))
                return true;
        }
        return false;
    }
    // A complete pass: the program's own pass calls come next.
    void PassDone()
    {
        ++m_verdict.passes;
        m_stepIndex = 0;
        m_state = m_eachPass.empty() ? State::Running : State::PassSteps;
    }
    bool Args(const Call& call, const std::string& line, std::size_t n)
    {
        if (call.args.size() == n)
            return true;
        Violation(line, "expected " + std::to_string(n) + " arguments");
        return false;
    }

    void Opening(const Call& call, const std::string& line)
    {
        if (call.op != "Qlem_OpenDriver") {
            Violation(line, "the first call is not the open");
            m_state = State::Idle;
            Idle(call, line);
            return;
        }
        m_state = call.status == 0 ? State::Listing : State::Idle;
    }

    // The listing ends at the first call that does not ask for the next
    // board; the program's own initialisation calls, if any, follow.
    void EndListing(const Call& call, const std::string& line)
    {
        m_stepIndex = 0;
        m_state = m_atInit.empty() ? State::Idle : State::Initialising;
        if (m_state == State::Initialising)
            Initialising(call, line);
        else
            Idle(call, line);
    }

    void Initialising(const Call& call, const std::string& line)
    {
        const ExtraCall& expected = m_atInit[m_stepIndex];
        if (!IsExtraCall(expected, call, "0")) {
            Violation(line, std::string("not the initialisation's own call ") + expected.op + "(" + expected.args + ")");
            m_state = State::Idle;
            Idle(call, line);
            return;
        }
        if (++m_stepIndex == m_atInit.size())
            m_state = State::Idle;
    }

    void PassSteps(const Call& call, const std::string& line)
    {
        const ExtraCall& expected = m_eachPass[m_stepIndex];
        if (!IsExtraCall(expected, call, m_passBoard)) {
            Violation(line, std::string("a pass without its own call ") + expected.op + "(" + expected.args +
                                ") on the pass's board");
            m_state = State::Running;
            Running(call, line);
            return;
        }
        if (call.status != 0 && expected.box != nullptr) {
            Fail(call, expected.box);
            return;
        }
        if (++m_stepIndex == m_eachPass.size())
            m_state = State::Running;
    }

    void Listing(const Call& call, const std::string& line)
    {
        if (call.op == "Qlem_GetCardInfo") {
            const bool next = !call.args.empty() && call.args[0] == std::to_string(m_nextBoard);
            // A program's own call of the same operation on a listed board
            // ends the listing.
            const bool listed = !call.args.empty() && call.args[0].find_first_not_of("0123456789") == std::string::npos &&
                                std::atol(call.args[0].c_str()) < m_nextBoard;
            if (!next && listed && (!m_atInit.empty() || BoardChangeCall(call))) {
                EndListing(call, line);
                return;
            }
            if (!next)
                Violation(line, "boards not asked in order from 0");
            if (++m_nextBoard > 32)
                Violation(line, "more than 32 boards asked");
            return;
        }
        EndListing(call, line);
    }

    void Idle(const Call& call, const std::string& line)
    {
        if (BoardChangeCall(call))
            return;
        if (call.op == "Qlem_CloseDriver") {
            m_state = State::Closed;
            return;
        }
        if (call.op != "Qlem_ConfigAI") {
            Violation(line, m_state == State::Running ? "unexpected call in a run"
                                                      : "a call other than a configuration or the close while idle");
            return;
        }
        if (Args(call, line, 5) && (call.args[1] != "2" || call.args[2] != "2048" || call.args[4] != "0"))
            Violation(line, "configured with other settings than 2, 2048, type, 0");
        ++m_verdict.runs;
        m_scanLists.clear();
        if (call.status != 0) {
            Fail(call);
            return;
        }
        m_state = State::Running;
    }

    // Between two passes of a run; a stop press may have ended the run, so
    // a new configuration or the close may come too.
    void Running(const Call& call, const std::string& line)
    {
        if (BoardChangeCall(call))
            return;
        if (call.op == "Qlem_ConfigAI" || call.op == "Qlem_CloseDriver") {
            Idle(call, line);
            return;
        }
        if (m_mode == RunKind::Polling && call.op == "Qlem_PollAI") {
            if (Args(call, line, 5) && call.args[3] != m_samples)
                Violation(line, "a poll of other than " + m_samples + " samples");
            if (call.status != 0) {
                Fail(call);
                return;
            }
            m_passBoard = call.args.empty() ? std::string() : call.args[0];
            PassDone();
            return;
        }
        if (m_mode == RunKind::Pacer && call.op == "Qlem_StartAI") {
            if (Args(call, line, 5) && call.args[4] != m_samples)
                Violation(line, "a start of other than " + m_samples + " samples");
            Start(call);
            return;
        }
        if (m_mode == RunKind::Scan && call.op == "Qlem_StartScanAI") {
            if (Args(call, line, 6)) {
                if (call.args[1] != m_channels || call.args[5] != m_samples)
                    Violation(line, "a scan of other than " + m_channels + " channels and " + m_samples + " samples");
                if (Entries(call.args[2]) != m_channels || Entries(call.args[3]) != m_channels)
                    Violation(line, "scan lists of other than " + m_channels + " entries");
                if (!SameRange(call.args[3]))
                    Violation(line, "the scan's channels do not share one range");
                const std::string lists = call.args[2] + " " + call.args[3];
                if (m_scanLists.empty())
                    m_scanLists = lists;
                else if (lists != m_scanLists)
                    Violation(line, "the scan lists changed within a run (were " + m_scanLists + ")");
            }
            Start(call);
            return;
        }
        if (call.op == "Qlem_GetAIBuffer") {
            Violation(line, "a fetch without a start");
            return;
        }
        if (call.op == "Qlem_StopAI") {
            Violation(line, "a stop without a start");
            return;
        }
        Violation(line, "unexpected call in a run");
    }

    void Start(const Call& call)
    {
        if (call.status != 0) {
            Fail(call);
            return;
        }
        m_passBoard = call.args.empty() ? std::string() : call.args[0];
        m_state = State::Started;
    }

    void Started(const Call& call, const std::string& line)
    {
        if (call.op != "Qlem_GetAIBuffer") {
            Violation(line, call.op == "Qlem_StartAI" || call.op == "Qlem_StartScanAI"
                                ? "a start while the last start was not stopped"
                                : "a started acquisition not fetched next");
            return;
        }
        if (Args(call, line, 3) && (call.args[0] != m_passBoard || call.args[1] != m_samples))
            Violation(line, "a fetch of another board than the start's, or not of " + m_samples);
        if (call.status != 0) {
            m_verdict.boxes.push_back(BoxTextOf(call.op));
            m_state = State::FetchFailed;
            return;
        }
        m_state = State::Fetched;
    }

    void AfterFetch(const Call& call, const std::string& line, bool fetched)
    {
        if (call.op != "Qlem_StopAI") {
            Violation(line, fetched ? "a fetched acquisition not stopped next"
                                    : "no stop after the failed fetch");
            return;
        }
        if (Args(call, line, 1) && call.args[0] != m_passBoard)
            Violation(line, "a stop of another board than the start's");
        if (call.status != 0) {
            m_verdict.acquisitionLeftRunning = true;
            Fail(call);
            return;
        }
        if (!fetched) {
            m_state = State::Ended;
            return;
        }
        PassDone();
    }

    // The entries of a list as the trace writes it, "[3,1,2]": "3".
    static std::string Entries(const std::string& list)
    {
        if (list.size() < 2 || list.front() != '[' || list.back() != ']')
            return "not a list";
        if (list.size() == 2)
            return "0";
        long commas = 0;
        for (char ch : list)
            commas += ch == ',';
        return std::to_string(commas + 1);
    }

    // "[3,3,3]": every entry the same.
    static bool SameRange(const std::string& list)
    {
        if (list.size() < 2 || list.front() != '[' || list.back() != ']')
            return false;
        const std::string inner = list.substr(1, list.size() - 2);
        const std::string first = inner.substr(0, inner.find(','));
        std::size_t from = 0;
        while (from <= inner.size()) {
            const std::size_t comma = inner.find(',', from);
            if (inner.substr(from, comma == std::string::npos ? std::string::npos : comma - from) != first)
                return false;
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        return true;
    }

    RunKind m_mode;
    std::string m_samples;   // a block's samples, as the trace writes them
    std::string m_channels;  // a scan's channels
    State m_state = State::Opening;
    Verdict m_verdict;
    long m_lineNumber = 0;
    int m_nextBoard = 0;
    std::string m_passBoard;
    std::string m_scanLists;
    // The calls of the program's own steps, by moment, and how many of the
    // current moment's have been seen.
    std::vector<ExtraCall> m_atInit;
    std::vector<ExtraCall> m_atBoardChange;
    std::vector<ExtraCall> m_eachPass;
    std::size_t m_stepIndex = 0;
};

inline Verdict CheckTrace(const PassShape& shape, const std::vector<std::string>& lines, bool processEnded)
{
    TraceChecker checker(shape);
    for (const std::string& line : lines)
        checker.Line(line);
    return checker.Result(processEnded);
}

// The trace of the program these facts describe.
inline Verdict CheckTrace(const ProgramFacts& facts, const std::vector<std::string>& lines, bool processEnded)
{
    return CheckTrace(PassShapeOf(facts), lines, processEnded);
}

} // namespace trace_rules
