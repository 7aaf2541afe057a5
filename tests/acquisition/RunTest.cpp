// RunTest.cpp - the acquisition run of one program's real dialog, made from
// that program's own resources, against the simulated driver: the driver
// calls of runs and stop presses, what a change made during a run does, the
// failure roads, the dialog's state during and after a run, and the reader
// of the sampling-rate text.
//
// The same sources build one test program per windowed program; the program
// facts (tests/support/ProgramFacts.h) say what each program must do, and
// ThisProgram.name picks its row.
//
// A run is a loop inside the click handler on the dialog's thread, and each
// pass takes exactly one waiting message off the queue. So a test posts its
// whole script before the run starts: the "&ACTIVE" click, then one message
// per pass (a probe, a selection, a typed character), then the stop click.
// The number of passes and what each pass sees are then fixed.
#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "tests/support/ProgramFacts.h"
#include "tests/dialog/LinkedProgram.h"
#include "tests/dialog/ModalRun.h"
#include "tests/support/RunSupport.h"
#include "tests/dialog/SimulatorSession.h"
#include "acquisition/AcquisitionRun.h"
#include "dialog/AcquisitionDialog.h"
#include "driver/BoardCatalogue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- the driver lines a run is expected to trace --------------------------

std::string Config(int board, int type, int status = 0)
{
    return "Qlem_ConfigAI(" + std::to_string(board) + ", 2, 2048, " + std::to_string(type) +
           ", 0) = " + std::to_string(status);
}

// What one pass acquires with: the board, the channel (or the scan's
// channels: the first of these, as many as the program has), the range and
// the rate text.
struct PassUse {
    int board;
    std::vector<int> channels;
    int range;
    std::string rate;
};

enum Step { kStart, kFetch, kStop, kNone };

// "[a,b,c]", as the trace writes a list.
std::string List(const std::vector<int>& entries)
{
    std::string text = "[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += (i == 0 ? "" : ",") + std::to_string(entries[i]);
    return text + "]";
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& lines)
{
    to.insert(to.end(), lines.begin(), lines.end());
}

// The driver lines of one pass, with the program's block and channels from
// its facts; `failing` is the step that returns `status`, and a failed fetch
// is followed by the stop, which returns `stopStatus`. A complete pass ends
// with the calls of the program's own pass step, if it has one.
std::vector<std::string> PassLines(const PassUse& u, Step failing = kNone, int status = 0, int stopStatus = 0)
{
    const ProgramFacts& p = This();
    const std::string b = std::to_string(u.board);
    const std::string r = std::to_string(u.range);
    const std::string samples = std::to_string(p.samples);
    const std::vector<int> channels(u.channels.begin(),
                                    u.channels.begin() + std::min<std::ptrdiff_t>(p.Channels(), u.channels.size()));
    auto result = [&](Step step) { return " = " + std::to_string(step == failing ? status : 0); };
    std::vector<std::string> lines;
    switch (p.kind) {
    case RunKind::Polling:
        lines.push_back("Qlem_PollAI(" + b + ", " + std::to_string(channels[0]) + ", " + r + ", " + samples +
                        ", ptr)" + result(kStart));
        if (failing == kNone)
            Append(lines, p.ExtraLines(StepMoment::EachPass, u.board));
        return lines;
    case RunKind::Pacer:
        lines.push_back("Qlem_StartAI(" + b + ", " + std::to_string(channels[0]) + ", " + r + ", " + u.rate + ", " +
                        samples + ")" + result(kStart));
        break;
    case RunKind::Scan:
        lines.push_back("Qlem_StartScanAI(" + b + ", " + std::to_string(p.Channels()) + ", " + List(channels) + ", " +
                        List(std::vector<int>(channels.size(), u.range)) + ", " + u.rate + ", " + samples + ")" +
                        result(kStart));
        break;
    }
    if (failing == kStart)
        return lines;
    lines.push_back("Qlem_GetAIBuffer(" + b + ", " + samples + ", ptr)" + result(kFetch));
    if (failing == kFetch) {
        lines.push_back("Qlem_StopAI(" + b + ") = " + std::to_string(stopStatus));
        return lines;
    }
    lines.push_back("Qlem_StopAI(" + b + ")" + result(kStop));
    if (failing == kNone)
        Append(lines, p.ExtraLines(StepMoment::EachPass, u.board));
    return lines;
}

// The driver lines of a board change to `board`: those of the program's own
// step, if it has one (the shared board change calls nothing).
std::vector<std::string> BoardChangeLines(int board)
{
    return This().ExtraLines(StepMoment::AtBoardChange, board);
}

// The traced driver calls after the dialog's initialisation: the open, the
// card information of every board in board order, and the calls of the
// program's own initialisation step (kept when they are not there, so that
// a comparison shows them missing).
std::vector<std::string> RunLines(const SimulatorSession& sim)
{
    const std::vector<std::string> lines = sim.Trace();
    std::size_t first = 0;
    if (first < lines.size() && lines[first].rfind("Qlem_OpenDriver(", 0) == 0) {
        const bool opened = lines[first].size() >= 4 && lines[first].compare(lines[first].size() - 4, 4, " = 0") == 0;
        ++first;
        for (int board = 0;
             first < lines.size() && lines[first].rfind("Qlem_GetCardInfo(" + std::to_string(board) + ",", 0) == 0;
             ++board)
            ++first;
        const std::vector<std::string> init = This().ExtraLines(StepMoment::AtInit, 0);
        if (opened && std::equal(init.begin(), init.end(), lines.begin() + static_cast<std::ptrdiff_t>(first),
                                 lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), first + init.size()))))
            first += init.size();
    }
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
}

// ---- driving the dialog ---------------------------------------------------

using Session = ModalRun<AcquisitionDialog>;

std::string Text(HWND window)
{
    std::vector<char> text(static_cast<size_t>(std::max(GetWindowTextLengthA(window), 0)) + 1);
    GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    return text.data();
}

class RunTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramGlobals(); }

    // Messages for the script of a run; each one posted while a run loops
    // is taken by exactly one pass.
    static void PostClick(const Session& run, int control) { PostMessageA(run.Item(control), BM_CLICK, 0, 0); }
    // A message that does nothing but take up a pass (Flush's probes count).
    static void PostIdle(const Session& run) { PostMessageA(run.Window(), WM_NULL, 0, 0); }
    static void PostSelect(const Session& run, int control, int index)
    {
        PostMessageA(run.Item(control), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    static void PostBoardChange(const Session& run)
    {
        PostMessageA(run.Window(), WM_COMMAND, MAKEWPARAM(This().boardSelector, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(run.Item(This().boardSelector)));
    }

    // A run of `passes` passes: the start click, an idle message for every pass but
    // the last, and the stop click, which the last pass takes. Returns once
    // the run is over.
    static void RunPasses(const Session& run, int passes)
    {
        PostClick(run, This().activeButton);
        for (int i = 1; i < passes; ++i)
            PostIdle(run);
        PostClick(run, This().activeButton);
        ASSERT_TRUE(run.Flush()) << "the run did not end after " << passes << " passes";
    }

    static bool WaitForLines(const SimulatorSession& sim, std::size_t lines)
    {
        for (int i = 0; i < 1000; ++i) {
            if (RunLines(sim).size() >= lines)
                return true;
            Sleep(10);
        }
        return false;
    }
};

// ---- runs and stop presses ------------------------------------------------

TEST_F(RunTest, RunsOnePassPerWaitingMessageUntilTheStopPress)
{
    SimulatorSession sim(nullptr, "run");
    const ProgramFacts& p = This();
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ChooseBoard(run, 1);  // 4 channels: a sawtooth, a sine, a triangle, a square
    SendMessageA(run.Item(p.rangeSelector), CB_SETCURSEL, 2, 0);
    SendMessageA(run.Item(This().typeSelector), CB_SETCURSEL, 1, 0);
    // Board 1's four channels in an order unlike any preset: enough for a
    // program of up to four channels, each on a channel of its own.
    const std::vector<int> boardOne = {1, 3, 0, 2};
    ASSERT_LE(p.channelSelectors.size(), boardOne.size()) << "board 1 has four channels";
    const std::vector<int> chosen(boardOne.begin(), boardOne.begin() + p.Channels());
    for (std::size_t c = 0; c < p.channelSelectors.size(); ++c)
        SendMessageA(run.Item(p.channelSelectors[c]), CB_SETCURSEL, chosen[c], 0);
    const std::string rate = p.TypedRate();  // not the preset: the rate is read from the edit
    if (p.rateEdit != 0)
        SetWindowTextA(run.Item(p.rateEdit), rate.c_str());
    ASSERT_TRUE(run.Flush());

    RunPasses(run, 3);

    std::vector<std::string> expected = BoardChangeLines(1);
    expected.push_back(Config(1, 1));
    for (int pass = 0; pass < 3; ++pass)
        Append(expected, PassLines({1, chosen, 2, rate}));
    EXPECT_EQ(RunLines(sim), expected) << "one pass per waiting message; no driver call for the stop";

    EXPECT_EQ(RunningFlag, 0);
    EXPECT_EQ(Text(run.Item(p.activeButton)), "&ACTIVE");
    EXPECT_TRUE(IsWindowEnabled(run.Item(This().exitButton)));
    EXPECT_FALSE(run.Ended());

    // The last block stays: a live signal, in every channel of a scan.
    ASSERT_EQ(ThisProgram.sampleCount, p.samples) << "the program's block is not the one its facts give";
    const std::vector<float> last(SampleBuffer, SampleBuffer + p.samples);
    const std::size_t stride = p.channelSelectors.size();
    for (std::size_t c = 0; c < stride; ++c) {
        float low = 1e9f, high = -1e9f;
        for (std::size_t k = c; k < last.size(); k += stride) {
            low = std::min(low, last[k]);
            high = std::max(high, last[k]);
        }
        EXPECT_GT(high - low, 1.0f) << "channel entry " << c << " of the last block is flat";
    }
    ControlPicture plot;
    ASSERT_TRUE(run.Repaint(p.plotFrame, &plot));
    ASSERT_TRUE(run.Flush());
    EXPECT_EQ(std::vector<float>(SampleBuffer, SampleBuffer + p.samples), last);
    EXPECT_EQ(RunLines(sim).size(), expected.size()) << "nothing runs in the driver after the stop";

    // The paint spread the block's points per trace over the frame's width.
    const PlotGeometryValues drawn = ComputePlotGeometry(RECT{0, 0, plot.width, plot.height}, p.PointsPerTrace());
    EXPECT_EQ(PlotGeometry.step, drawn.step)
        << "the plot does not draw " << p.PointsPerTrace() << " points per trace over the width " << plot.width;

    // ... and the plot shows it: the last trace's colour well off the zero
    // line, in many columns.
    int columns = 0;
    for (int x = 1; x < plot.width - 1; ++x) {
        for (int y = 1; y < plot.height - 1; ++y) {
            if (std::abs(y - plot.height / 2) > 3 && plot.At(x, y) == p.traces.back()) {
                ++columns;
                break;
            }
        }
    }
    EXPECT_GT(columns, plot.width / 4) << "the plot does not show a live trace";
}

// A script of changes made during a run: each row is one message taken by
// one pass, so it applies from the pass after.
TEST_F(RunTest, ChangesDuringARunApplyFromTheNextPassOrTheNextRun)
{
    SimulatorSession sim(nullptr, "run");
    const ProgramFacts& p = This();
    const bool scan = This().kind == RunKind::Scan;
    const std::string preset = p.presetRate, typed = p.TypedRate();
    if (p.rateEdit != 0) {
        ASSERT_NE(typed, preset) << "the typed rate must differ from the preset to show that it is read";
    }
    Session run;
    ASSERT_TRUE(run.WaitForOpen());

    // Run A, on board 1, configures it; then board 0 is chosen.
    ChooseBoard(run, 1);
    RunPasses(run, 1);
    ChooseBoard(run, 0);
    ASSERT_TRUE(run.Flush());

    // Run B: eight passes, seven changes between them, then the stop.
    PostClick(run, p.activeButton);
    PostSelect(run, This().boardSelector, 1);                      // pass 1 takes it
    PostBoardChange(run);                            // pass 2: board 1 from pass 3
    PostSelect(run, p.rangeSelector, 3);                     // pass 3
    PostSelect(run, p.channelSelectors[0], 3);               // pass 4
    PostSelect(run, This().typeSelector, 1);                       // pass 5: only the next run configures
    if (p.rateEdit != 0) {
        // Pass 6 takes the selection of the first digit, pass 7 the digit
        // typed over it; the typed rate applies from pass 8.
        PostMessageA(run.Item(p.rateEdit), EM_SETSEL, 0, 1);
        PostMessageA(run.Item(p.rateEdit), WM_CHAR, static_cast<WPARAM>(TypedDigit()), 1);
    } else {
        PostIdle(run);
        PostIdle(run);
    }
    PostClick(run, p.activeButton);                        // pass 8
    ASSERT_TRUE(run.Flush());

    // Run C configures again, with the type chosen during run B.
    RunPasses(run, 1);

    // Channels and range apply from the next pass in the one-channel modes,
    // from the next run in the scan; board and rate from the next pass.
    const std::vector<int> boardPreset = p.channelPresets;
    std::vector<int> typedChannel = boardPreset;
    typedChannel[0] = 3;
    const std::vector<PassUse> runB = {
        {0, boardPreset, 0, preset},
        {0, boardPreset, 0, preset},
        {1, boardPreset, 0, preset},
        {1, boardPreset, scan ? 0 : 3, preset},
        {1, scan ? boardPreset : typedChannel, scan ? 0 : 3, preset},
        {1, scan ? boardPreset : typedChannel, scan ? 0 : 3, preset},
        {1, scan ? boardPreset : typedChannel, scan ? 0 : 3, preset},
        {1, scan ? boardPreset : typedChannel, scan ? 0 : 3, typed},
    };
    std::vector<std::string> expected = BoardChangeLines(1);
    expected.push_back(Config(1, 0));
    Append(expected, PassLines({1, boardPreset, 0, preset}));
    Append(expected, BoardChangeLines(0));
    expected.push_back(Config(0, 0));
    for (std::size_t pass = 0; pass < runB.size(); ++pass) {
        Append(expected, PassLines(runB[pass]));
        if (pass == 1)
            Append(expected, BoardChangeLines(1));  // the notification that pass 2 took
    }
    expected.push_back(Config(1, 1));
    Append(expected, PassLines({1, typedChannel, 3, typed}));

    const std::vector<std::string> actual = RunLines(sim);
    EXPECT_EQ(actual, expected);
    if (scan) {
        const std::size_t n = typedChannel.size();
        EXPECT_EQ(std::vector<int>(ChannelList, ChannelList + n), typedChannel);
        EXPECT_EQ(std::vector<int>(ConfigList, ConfigList + n), std::vector<int>(n, 3));
    }
}

// The scan lists come from the selectors as they stand at the start, as 16
// bits, unchecked: the driver's status decides. Only the scan keeps lists.
struct ScanListCase {
    const char* what;
    const char* boards;  // null: the default boards
    int board;           // -1: none chosen
    std::vector<int> select;  // per selector; -1: keep the preset
    std::vector<std::string> expected;
    const char* box;     // null: the run is stopped after one pass
};

std::vector<ScanListCase> ScanListCases()
{
    const ProgramFacts& p = This();
    if (p.kind != RunKind::Scan)
        return {};
    // The selections as they stand: the presets but where `select` chose,
    // none at all past a board's last channel. A channel the board lacks
    // makes the start fail; otherwise the run has its pass.
    const auto lines = [&p](const std::vector<int>& select, int boardChannels) {
        std::vector<int> channels;
        bool refused = false;
        for (int c = 0; c < p.Channels(); ++c) {
            const int chosen = c < static_cast<int>(select.size()) && select[c] >= 0 ? select[c] : p.channelPresets[c];
            channels.push_back(chosen < boardChannels ? chosen : 65535);
            refused = refused || chosen >= boardChannels;
        }
        std::vector<std::string> expected{Config(0, 0)};
        Append(expected, PassLines({0, channels, 0, p.presetRate}, refused ? kStart : kNone, 513));
        return expected;
    };
    // A case that chooses a board begins with that board change's lines.
    const auto chosen = [](std::vector<std::string> lines) {
        std::vector<std::string> withChange = BoardChangeLines(0);
        Append(withChange, lines);
        return withChange;
    };
    return {
        {"no board chosen", nullptr, -1, {}, lines({}, 0), "AI Start Error!"},
        {"the same channel in two selectors", nullptr, 0, {2, 2}, chosen(lines({2, 2}, 8)), nullptr},
        {"a board of two channels", "board \"Two\" channels=2\n", 0, {}, chosen(lines({}, 2)),
         p.Channels() > 2 ? "AI Start Error!" : nullptr},
    };
}

class RunScanLists : public RunTest, public ::testing::WithParamInterface<ScanListCase> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunScanLists);  // none in the one-channel programs

TEST_P(RunScanLists, TakeTheSelectionsAsTheyStand)
{
    const ScanListCase& c = GetParam();
    SimulatorSession sim(c.boards, "run");
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    if (c.board >= 0)
        ChooseBoard(run, c.board);
    for (std::size_t s = 0; s < c.select.size() && s < This().channelSelectors.size(); ++s) {
        if (c.select[s] >= 0)
            SendMessageA(run.Item(This().channelSelectors[s]), CB_SETCURSEL, static_cast<WPARAM>(c.select[s]), 0);
    }
    ASSERT_TRUE(run.Flush());
    const DWORD thread = GetWindowThreadProcessId(run.Window(), nullptr);
    const HWND dialog = run.Window(), active = run.Item(This().activeButton), exit = run.Item(This().exitButton);
    std::vector<ShownBox> boxes;
    if (c.box == nullptr) {
        RunPasses(run, 1);
    } else {
        PostClick(run, This().activeButton);
        boxes = AnswerBoxesUntilEnd(thread, dialog, active, exit, [&] { return run.Ended(); });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.box);
    }
    EXPECT_EQ(RunLines(sim), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Each, RunScanLists, ::testing::ValuesIn(ScanListCases()), NameFromWhat());

// ---- the failure roads ----------------------------------------------------

struct FailureCase {
    const char* what;
    std::vector<RunKind> kinds;  // the programs it applies to
    const char* fails;           // fail lines of the board file
    int passes;                  // complete passes before the failing one
    Step failing;                // the step of the failing pass that fails (kNone: the configuration)
    int stopStatus;              // the stop after a failed fetch
    std::vector<const char*> boxes;
    bool secondRun;           // the failure is in a second run
};

const std::vector<RunKind> kAll{RunKind::Polling, RunKind::Pacer, RunKind::Scan};
const std::vector<RunKind> kPaced{RunKind::Pacer, RunKind::Scan};

const FailureCase kFailures[] = {
    {"configuration", kAll, "fail Qlem_ConfigAI status=0x0123 call=1\n", 0, kNone, 0, {"AI Config Error!"}, false},
    {"configuration of a second run", kAll, "fail Qlem_ConfigAI status=0x0123 call=2\n", 0, kNone, 0,
     {"AI Config Error!"}, true},
    {"first poll", {RunKind::Polling}, "fail Qlem_PollAI status=0x0123 call=1\n", 0, kStart, 0, {"AI Polling Error!"},
     false},
    {"third poll", {RunKind::Polling}, "fail Qlem_PollAI status=0x0123 call=3\n", 2, kStart, 0, {"AI Polling Error!"},
     false},
    {"first start", {RunKind::Pacer}, "fail Qlem_StartAI status=0x0123 call=1\n", 0, kStart, 0, {"AI Start Error!"},
     false},
    {"third start", {RunKind::Pacer}, "fail Qlem_StartAI status=0x0123 call=3\n", 2, kStart, 0, {"AI Start Error!"},
     false},
    {"first scan start", {RunKind::Scan}, "fail Qlem_StartScanAI status=0x0123 call=1\n", 0, kStart, 0,
     {"AI Start Error!"}, false},
    {"third scan start", {RunKind::Scan}, "fail Qlem_StartScanAI status=0x0123 call=3\n", 2, kStart, 0,
     {"AI Start Error!"}, false},
    {"first fetch: the stop still follows", kPaced, "fail Qlem_GetAIBuffer status=0x0123 call=1\n", 0, kFetch, 0,
     {"Get AI Buffer Error!"}, false},
    {"third fetch: the stop still follows", kPaced, "fail Qlem_GetAIBuffer status=0x0123 call=3\n", 2, kFetch, 0,
     {"Get AI Buffer Error!"}, false},
    {"second fetch and the stop after it", kPaced,
     "fail Qlem_GetAIBuffer status=0x0123 call=2\nfail Qlem_StopAI status=0x0456 call=2\n", 1, kFetch, 0x456,
     {"Get AI Buffer Error!", "Stop AI Error!"}, false},
    {"first stop", kPaced, "fail Qlem_StopAI status=0x0123 call=1\n", 0, kStop, 0, {"Stop AI Error!"}, false},
    {"third stop", kPaced, "fail Qlem_StopAI status=0x0123 call=3\n", 2, kStop, 0, {"Stop AI Error!"}, false},
};

// The failure cases that apply to this program.
std::vector<FailureCase> FailuresOfThisProgram()
{
    std::vector<FailureCase> cases;
    for (const FailureCase& f : kFailures) {
        if (std::find(f.kinds.begin(), f.kinds.end(), This().kind) != f.kinds.end())
            cases.push_back(f);
    }
    return cases;
}

class RunFailure : public RunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunFailure, ShowsItsBoxAndEndsTheDialogWithoutClosingTheDriver)
{
    const FailureCase& f = GetParam();
    const ProgramFacts& p = This();
    const std::string name = ApplicationName();

    const std::string boards = std::string("board \"Eight\" channels=8\n") + f.fails;
    SimulatorSession sim(boards.c_str(), "run");
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ChooseBoard(run, 0);
    if (f.secondRun)
        RunPasses(run, 1);
    ASSERT_TRUE(run.Flush());

    const DWORD thread = GetWindowThreadProcessId(run.Window(), nullptr);
    const HWND dialog = run.Window(), active = run.Item(p.activeButton), exit = run.Item(This().exitButton);
    PostClick(run, p.activeButton);  // no stop press follows: the failure ends the run
    const std::vector<ShownBox> boxes =
        AnswerBoxesUntilEnd(thread, dialog, active, exit, [&] { return run.Ended(); });
    INT_PTR result = 0;
    ASSERT_TRUE(run.WaitForEnd(&result)) << "the dialog did not end";
    EXPECT_EQ(result, IDOK);

    ASSERT_EQ(boxes.size(), f.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, f.boxes[i]) << "box " << i;
        EXPECT_EQ(boxes[i].caption, name) << "box " << i;
        EXPECT_EQ(boxes[i].owner, dialog) << "box " << i;
        EXPECT_EQ(boxes[i].activeText, "&STOP") << "box " << i << ": the buttons stay as they are";
        EXPECT_FALSE(boxes[i].exitEnabled) << "box " << i;
    }

    const PassUse use{0, p.channelPresets, 0, p.presetRate};
    std::vector<std::string> expected = BoardChangeLines(0);
    if (f.secondRun) {
        expected.push_back(Config(0, 0));
        Append(expected, PassLines(use));
    }
    expected.push_back(Config(0, 0, f.failing == kNone ? 0x123 : 0));
    if (f.failing != kNone) {
        for (int pass = 0; pass < f.passes; ++pass)
            Append(expected, PassLines(use));
        Append(expected, PassLines(use, f.failing, 0x123, f.stopStatus));
    }
    EXPECT_EQ(RunLines(sim), expected) << "no driver call after the failure, no close";
    EXPECT_EQ(RunningFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(Each, RunFailure, ::testing::ValuesIn(FailuresOfThisProgram()), NameFromWhat());

// Selections the run does not check: the driver gets -1 as 0xFFFF and
// refuses it. Before any board is chosen the channel selector is empty; when
// the driver did not open, the Type selector has no selection either.
struct UncheckedCase {
    const char* what;
    const char* boards;
    std::vector<std::string> expected;
    const char* box;
};

std::vector<UncheckedCase> UncheckedCases()
{
    const ProgramFacts& p = This();
    std::vector<UncheckedCase> cases;
    if (p.kind != RunKind::Scan) {  // the scan's case is among its list cases
        cases.push_back({"no board chosen", nullptr,
                         {Config(0, 0), PassLines({0, {65535}, 0, p.presetRate}, kStart, 513)[0]},
                         p.kind == RunKind::Polling ? "AI Polling Error!" : "AI Start Error!"});
    }
    cases.push_back({"the driver did not open",
                     "board \"Eight\" channels=8\nfail Qlem_OpenDriver status=0x0123 call=1\n",
                     {Config(0, 65535, 0x101)}, "AI Config Error!"});
    return cases;
}

class RunUncheckedSelection : public RunTest, public ::testing::WithParamInterface<UncheckedCase> {};

TEST_P(RunUncheckedSelection, EndsInTheDriversRefusal)
{
    const UncheckedCase& c = GetParam();
    const ProgramFacts& p = This();
    SimulatorSession sim(c.boards, "run");
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ASSERT_TRUE(run.Flush());
    const DWORD thread = GetWindowThreadProcessId(run.Window(), nullptr);
    const HWND dialog = run.Window(), active = run.Item(p.activeButton), exit = run.Item(This().exitButton);
    PostClick(run, p.activeButton);
    const std::vector<ShownBox> boxes =
        AnswerBoxesUntilEnd(thread, dialog, active, exit, [&] { return run.Ended(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(RunLines(sim), c.expected);
    INT_PTR result = 0;
    ASSERT_TRUE(run.WaitForEnd(&result));
    EXPECT_EQ(result, IDOK);
}

INSTANTIATE_TEST_SUITE_P(Each, RunUncheckedSelection, ::testing::ValuesIn(UncheckedCases()), NameFromWhat());

// ---- the dialog during a run and after it ---------------------------------

TEST_F(RunTest, DuringARunOnlyTheStopPressEndsIt)
{
    BeepCounter beeps;
    ASSERT_TRUE(beeps.Hooked());
    SimulatorSession sim(nullptr, "run");
    const ProgramFacts& p = This();
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ChooseBoard(run, 0);
    const std::string rateBefore = p.rateEdit != 0 ? Text(run.Item(p.rateEdit)) : "";
    ASSERT_TRUE(run.Flush());

    PostClick(run, p.activeButton);
    ASSERT_TRUE(WaitForLines(sim, 3)) << "the run did not start";
    EXPECT_FALSE(IsWindowEnabled(run.Item(This().exitButton)));
    EXPECT_EQ(Text(run.Item(p.activeButton)), "&STOP");

    // The close box: refused with a warning sound.
    const long before = BeepCounter::Count();
    PostMessageA(run.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(run.Flush());
    EXPECT_EQ(BeepCounter::Count() - before, 1) << "the refused close sounds once";

    // "&EXIT" itself, and Enter and Escape wherever the focus is: nothing.
    PostClick(run, This().exitButton);
    ASSERT_TRUE(run.Flush());
    std::vector<int> focusTargets{This().exitButton, p.activeButton, p.rangeSelector, This().boardSelector,
                                  This().typeSelector};
    if (p.rateEdit != 0)
        focusTargets.push_back(p.rateEdit);
    for (int target : focusTargets) {
        SendMessageA(run.Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(run.Item(target)), TRUE);
        ASSERT_NE(run.Focus(), nullptr) << "no focus to press keys on, control " << target;
        for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
            PostKey(run.Focus(), key);
            ASSERT_TRUE(run.Flush()) << "key " << key << " on control " << target << " ended the dialog";
            EXPECT_EQ(Text(run.Item(p.activeButton)), "&STOP") << "key " << key << " on control " << target;
            EXPECT_FALSE(IsWindowEnabled(run.Item(This().exitButton))) << "key " << key << " on control " << target;
        }
    }
    const std::size_t during = RunLines(sim).size();
    ASSERT_TRUE(WaitForLines(sim, during + 3)) << "the run stopped without a stop press";
    EXPECT_EQ(sim.Count("Qlem_CloseDriver"), 0);
    EXPECT_EQ(RunningFlag, 1);
    if (p.rateEdit != 0) {
        EXPECT_EQ(Text(run.Item(p.rateEdit)), rateBefore);
    }

    // After the stop everything is as before the run: the close box works.
    PostClick(run, p.activeButton);
    ASSERT_TRUE(run.Flush());
    EXPECT_EQ(Text(run.Item(p.activeButton)), "&ACTIVE");
    EXPECT_TRUE(IsWindowEnabled(run.Item(This().exitButton)));
    const std::size_t stopped = RunLines(sim).size();
    ASSERT_TRUE(run.Flush());
    EXPECT_EQ(RunLines(sim).size(), stopped);
    const long beforeClose = BeepCounter::Count();
    PostMessageA(run.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    INT_PTR result = 0;
    ASSERT_TRUE(run.WaitForEnd(&result));
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(BeepCounter::Count(), beforeClose);
    EXPECT_EQ(sim.Calls().back(), "Qlem_CloseDriver");
}

// A quit request has no handler to run: it ends the run and then the
// dialog, as it would have ended the dialog between runs.
TEST_F(RunTest, AQuitRequestDuringARunEndsTheRunAndTheDialog)
{
    SimulatorSession sim(nullptr, "run");
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ChooseBoard(run, 0);
    ASSERT_TRUE(run.Flush());
    PostClick(run, This().activeButton);
    ASSERT_TRUE(WaitForLines(sim, 3)) << "the run did not start";
    PostThreadMessageA(GetWindowThreadProcessId(run.Window(), nullptr), WM_QUIT, 0, 0);
    INT_PTR result = 0;
    ASSERT_TRUE(run.WaitForEnd(&result));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(RunningFlag, 0);
    EXPECT_EQ(sim.Count("Qlem_CloseDriver"), 0);
}

// ---- the sampling-rate text -----------------------------------------------

// The dialog reads the rate edit's whole text and converts it with
// SamplingRateFromText, whose table is tests/acquisition/SamplingRateTest.cpp:
// a text far longer than the rate buffer, with an exponent after `d`.
struct RateCase {
    const char* what;
    std::string text;
    float rate;
};

std::vector<RateCase> RateCases()
{
    if (This().rateEdit == 0)
        return {};  // no rate in this program
    return {{"10000 characters with a d exponent", std::string(9996, '0') + "25d2", 2500.0f}};
}

class RunRateText : public RunTest, public ::testing::WithParamInterface<RateCase> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RunRateText);  // none in a program without a rate

TEST_P(RunRateText, ReadSamplingRateConvertsTheWholeTextThroughTheRateReader)
{
    const RateCase& c = GetParam();
    const ProgramFacts& p = This();
    SimulatorSession sim(nullptr, "run");
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    AcquisitionDialog& dialog = const_cast<AcquisitionDialog&>(*run.Dialog());
    ASSERT_TRUE(SetWindowTextA(run.Item(p.rateEdit), c.text.c_str()));
    ASSERT_EQ(Text(run.Item(p.rateEdit)).size(), c.text.size());
    EXPECT_EQ(dialog.ReadSamplingRate(p.rateEdit), c.rate);
}

INSTANTIATE_TEST_SUITE_P(Each, RunRateText, ::testing::ValuesIn(RateCases()), NameFromWhat());

} // namespace
