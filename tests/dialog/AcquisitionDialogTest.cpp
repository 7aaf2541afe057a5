// AcquisitionDialogTest.cpp - the real dialog of one program, made from that
// program's own resources, against the simulated driver: start-up state,
// board catalogue, board change, the roads that end the dialog, the failed
// open, message box caption, paint and label colours.
//
// The same sources build one test program per windowed program; what each
// program must show is its row of the program facts
// (tests/support/ProgramFacts.h), which ThisProgram.name picks.
#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "tests/support/ImportTable.h"
#include "tests/support/ProgramFacts.h"
#include "tests/dialog/LinkedProgram.h"
#include "tests/dialog/ModalRun.h"
#include "tests/dialog/SimulatorSession.h"
#include "dialog/AcquisitionDialog.h"
#include "driver/BoardCatalogue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the real modal dialog on a thread of its own and compares its controls, the globals, the
// recorded driver calls and the painted pixels with the facts for the linked program. A test
// creates its SimulatorSession first, because the dialog opens the driver while it initialises,
// and then a Session, whose constructor starts the dialog. WaitForOpen must succeed before a
// control is read or a message is posted. Locals are destroyed in reverse order, so the dialog's
// thread is joined while the simulator session still exists. CurrentBoard and SampleBuffer are
// shared by both threads, and the fixture resets them before each test.
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The expected texts are compared whole and in list order, so the padding blanks count, and each
// two-digit prefix equals the item's index.
const char* const kRangeItems[23] = {
    "00:Bipolar +/-   10.0000(V)", "01:Bipolar +/-     5.0000(V)", "02:Bipolar +/-     2.5000(V)",
    "03:Bipolar +/-     1.2500(V)", "04:Bipolar +/-     0.6250(V)", "05:Bipolar +/-     0.3125(V)",
    "06:Bipolar +/-     0.5000(V)", "07:Bipolar +/-     0.0500(V)", "08:Bipolar +/-     0.0050(V)",
    "09:Bipolar +/-     1.0000(V)", "10:Bipolar +/-     0.1000(V)", "11:Bipolar +/-     0.0100(V)",
    "12:Bipolar +/-     0.0010(V)", "13:Unipolar 0 ~20.0000(V)",    "14:Unipolar 0 ~10.0000(V)",
    "15:Unipolar 0 ~  5.0000(V)",   "16:Unipolar 0 ~  2.5000(V)",   "17:Unipolar 0 ~  1.2500(V)",
    "18:Unipolar 0 ~  0.6250(V)",   "19:Unipolar 0 ~  1.0000(V)",   "20:Unipolar 0 ~  0.1000(V)",
    "21:Unipolar 0 ~  0.0100(V)",   "22:Unipolar 0 ~  0.0010(V)",
};
const char* const kTypeItems[2] = {"0:Low(\t/JPx=20V)Gain", "1:High(Fast/JPx=10V) Gain"};

// Reads a combo box back through sent messages, which the dialog's thread answers, so the list is
// seen as the control itself holds it. The order of the result is the order of the list.
std::vector<std::string> Items(HWND combo)
{
    std::vector<std::string> items;
    const LRESULT n = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char text[256] = {};
        // The length excludes the terminator, so 255 characters is the longest text that fits in
        // the buffer. CB_ERR is negative and longer texts are refused before the copy; both leave
        // a marker that matches no expected item, which keeps the later items at their own index.
        const LRESULT len = SendMessageA(combo, CB_GETLBTEXTLEN, i, 0);
        if (len < 0 || len >= static_cast<LRESULT>(sizeof text))
            items.push_back("<bad item>");
        else {
            SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            items.push_back(text);
        }
    }
    return items;
}

// Gives the zero-based index of the selected item, or CB_ERR (-1) when nothing is selected.
int Selection(HWND combo)
{
    return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
}

// A text longer than 255 characters comes back cut off, since the buffer also holds the
// terminator.
std::string Text(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Builds the list a channel selector should show: Numbers(3) gives "0", "1", "2", and Numbers(0)
// gives an empty list.
std::vector<std::string> Numbers(int n)
{
    std::vector<std::string> texts;
    for (int k = 0; k < n; ++k)
        texts.push_back(std::to_string(k));
    return texts;
}

using Session = ModalRun<AcquisitionDialog>;

// Every test starts with the globals as the program starts.
class AcquisitionDialogTest : public ::testing::Test {
protected:
    // Runs before the test body creates the dialog's thread, so the globals are rewritten while no
    // dialog is using them.
    void SetUp() override { ResetProgramGlobals(); }

    // Checks that each channel selector lists 0 to channels - 1 and has its preset selected. The
    // presets are matched to the selectors by index, so the two tables in the facts must keep the
    // same order.
    static void ExpectChannels(const Session& run, int channels, const char* what)
    {
        const ProgramFacts& e = This();
        for (std::size_t c = 0; c < e.channelSelectors.size(); ++c) {
            HWND selector = run.Item(e.channelSelectors[c]);
            EXPECT_EQ(Items(selector), Numbers(channels)) << what << ", selector " << e.channelSelectors[c];
            // A preset can be selected only if the board has that channel. With preset 3, a board
            // of 4 channels gives selection 3, while a board of 2 channels gives CB_ERR because
            // its list ends at 1.
            const int expected = e.channelPresets[c] < channels ? e.channelPresets[c] : CB_ERR;
            EXPECT_EQ(Selection(selector), expected) << what << ", selector " << e.channelSelectors[c];
        }
    }
};

TEST_F(AcquisitionDialogTest, OpensWithListsFilledAndPresets)
{
    SimulatorSession sim(nullptr);
    const ProgramFacts& e = This();
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ASSERT_NE(run.Window(), nullptr);

    EXPECT_EQ(Text(run.Window()), e.caption);
    EXPECT_EQ(Items(run.Item(This().boardSelector)), (std::vector<std::string>{"KA-1608 Sim", "KA-0416 Sim"}));
    EXPECT_EQ(Selection(run.Item(This().boardSelector)), CB_ERR);
    ExpectChannels(run, 0, "before any board is chosen");
    EXPECT_EQ(CurrentBoard, 0);

    EXPECT_EQ(Items(run.Item(e.rangeSelector)), std::vector<std::string>(kRangeItems, kRangeItems + 23));
    EXPECT_EQ(Selection(run.Item(e.rangeSelector)), 0);
    EXPECT_EQ(Text(run.Item(e.rangeSelector)), kRangeItems[0]);
    EXPECT_EQ(Items(run.Item(This().typeSelector)), std::vector<std::string>(kTypeItems, kTypeItems + 2));
    EXPECT_EQ(Selection(run.Item(This().typeSelector)), 0);
    if (e.rateEdit != 0) {
        EXPECT_EQ(Text(run.Item(e.rateEdit)), e.presetRate);
    }

    EXPECT_TRUE(std::all_of(SampleBuffer, SampleBuffer + e.samples, [](float v) { return v == 0.0f; }));
    EXPECT_EQ(run.Focus(), run.Item(This().exitButton)) << "\"&EXIT\" holds the focus";

    const HICON big = reinterpret_cast<HICON>(SendMessageA(run.Window(), WM_GETICON, ICON_BIG, 0));
    EXPECT_NE(big, nullptr);
    EXPECT_EQ(SendMessageA(run.Window(), WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(SendMessageA(run.Window(), WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(big));

    std::vector<std::string> calls{"Qlem_OpenDriver(ptr) = 0", "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 0",
                                   "Qlem_GetCardInfo(1, ptr, ptr, ptr) = 0"};
    for (const std::string& line : e.ExtraLines(StepMoment::AtInit, 0))
        calls.push_back(line);
    EXPECT_EQ(sim.Trace(), calls);
}

// The dialog's control members under the names the facts give them.
std::vector<std::pair<std::string, CWnd*>> NamedMembers(AcquisitionDialog& d)
{
    // Lists members whether or not this program binds them, so that the test can also check the
    // unbound ones. The strings must match the names used in the facts, since the lookup is by
    // text.
    return {{"m_btnExit", &d.m_btnExit},       {"m_btnActive", &d.m_btnActive},   {"m_editRate", &d.m_editRate},
            {"m_cbBoard", &d.m_cbBoard},       {"m_cbRange", &d.m_cbRange},       {"m_cbType", &d.m_cbType},
            {"m_cbChannel", &d.m_cbChannel},   {"m_cbChannel1", &d.m_cbChannel1}, {"m_cbChannel2", &d.m_cbChannel2},
            {"m_cbChannel3", &d.m_cbChannel3}, {"m_staticPlot", &d.m_staticPlot}};
}

TEST_F(AcquisitionDialogTest, BindsItsMembersInDeclarationOrder)
{
    SimulatorSession sim(nullptr);
    const ProgramFacts& e = This();
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    EXPECT_TRUE(run.InitResult());
    // The table's accessor takes a non-const dialog, while Dialog() hands out a const one. The
    // cast stays harmless as long as the test only compares addresses and reads window handles.
    AcquisitionDialog& dialog = const_cast<AcquisitionDialog&>(*run.Dialog());
    const auto named = NamedMembers(dialog);
    const auto member = [&](const std::string& name) {
        for (const auto& [n, m] : named) {
            if (n == name)
                return m;
        }
        // The cast gives this return the same type as the one in the loop; a bare nullptr would
        // make the lambda's return type ambiguous.
        return static_cast<CWnd*>(nullptr);
    };

    // Row i of the member table binds the member the facts name, to the
    // control they give it.
    ASSERT_EQ(ThisProgram.members.count, e.members.size());
    // The count was asserted equal just above, so one index is valid in both tables.
    for (std::size_t i = 0; i < e.members.size(); ++i) {
        const MemberBinding& row = ThisProgram.members.rows[i];
        const char* name = e.members[i].name;
        ASSERT_NE(member(name), nullptr) << "the facts name a member the dialog lacks: " << name;
        // Compares addresses, so two members of the same type cannot be mistaken for each other.
        EXPECT_EQ(&row.member(dialog), member(name)) << "row " << i << " binds another member than " << name;
        EXPECT_EQ(row.control, e.members[i].control) << "row " << i << ", " << name;
        EXPECT_NE(member(name)->m_hWnd, nullptr) << name;
        EXPECT_EQ(member(name)->m_hWnd, run.Item(e.members[i].control)) << name;
    }
    // The others stay unbound: the shared code takes a bound member for the
    // control itself (the plot frame, the rate edit).
    for (const auto& [name, m] : named) {
        const bool bound =
            std::any_of(e.members.begin(), e.members.end(), [&](const BoundMember& b) { return name == b.name; });
        if (!bound) {
            EXPECT_EQ(m->m_hWnd, nullptr) << name << " is bound, though the facts do not bind it";
        }
    }
}

// What the board selector lists for a given board file.
struct CatalogueCase {
    // Serves as the name of the generated test case and as the text in the failure messages of
    // ExpectChannels.
    const char* what;
    // Board file text handed to the simulator, one board per line.
    std::string boards;
    // Expected items in order. Its size is also the expected number of Qlem_GetCardInfo calls.
    std::vector<std::string> listed;
};

std::vector<CatalogueCase> CatalogueCases()
{
    // Forty boards against an expected list of 32, B0 to B31: the surplus boards B32 to B39 must
    // be dropped without disturbing those already listed.
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "board \"B" + std::to_string(i) + "\" channels=2\n";
    std::vector<std::string> first32;
    for (int i = 0; i < 32; ++i)
        first32.push_back("B" + std::to_string(i));

    // In the second case the unreadable board shows "Unknow Device", the model name set by
    // ResetProgramGlobals, and the board without a name repeats "Alpha" from the board before it.
    // The case therefore depends on the reset and on the order of the lines. The name of 19
    // characters takes 20 bytes with its terminator and must come through uncut.
    return {
        {"no boards", "# nothing installed\n", {}},
        {"unreadable first board, then a board without a name",
         "board \"Broken\" unreadable\nboard \"Alpha\" channels=4\nboard noname channels=2\n",
         {"Unknow Device", "Alpha", "Alpha"}},
        {"a name of 19 characters", "board \"ABCDEFGHIJKLMNOPQRS\" channels=1\n", {"ABCDEFGHIJKLMNOPQRS"}},
        {"more boards than the catalogue holds", forty, first32},
    };
}

class AcquisitionDialogCatalogue : public AcquisitionDialogTest,
                                   public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(AcquisitionDialogCatalogue, ListsTheBoardsTheDriverReports)
{
    const CatalogueCase& c = GetParam();
    SimulatorSession sim(c.boards.c_str());
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    EXPECT_EQ(Items(run.Item(This().boardSelector)), c.listed);
    EXPECT_EQ(Selection(run.Item(This().boardSelector)), CB_ERR);
    // Boards beyond the limit must not even be queried: forty boards in the file give 32 calls.
    EXPECT_EQ(sim.Count("Qlem_GetCardInfo"), static_cast<int>(c.listed.size()));
    // The other presets follow, also with no boards.
    EXPECT_EQ(Selection(run.Item(This().rangeSelector)), 0);
    // One element is enough to tell the cleared block from the 7 V fill; the opening test checks
    // the whole block.
    EXPECT_EQ(SampleBuffer[0], 0.0f);
    ExpectChannels(run, 0, c.what);
}

INSTANTIATE_TEST_SUITE_P(Each, AcquisitionDialogCatalogue, ::testing::ValuesIn(CatalogueCases()), NameFromWhat());

TEST_F(AcquisitionDialogTest, BoardChangeRefillsTheChannelSelectors)
{
    SimulatorSession sim("board \"Eight\" channels=8\nboard \"Four\" channels=4\nboard \"Two\" channels=2\n"
                         "board \"One\" channels=1\nboard \"None\" channels=0\nboard \"Sixteen\" channels=16\n");
    Session run;
    ASSERT_TRUE(run.WaitForOpen());

    struct Step {
        int board;
        int channels;
    };
    // One dialog goes through all the steps, so items left over from an earlier board would show.
    // The counts shrink from 8 down to 0 and then grow to 16, which also covers refilling an empty
    // list.
    const Step steps[] = {{0, 8}, {1, 4}, {2, 2}, {3, 1}, {4, 0}, {5, 16}};
    for (const Step& s : steps) {
        ChooseBoard(run, s.board);
        EXPECT_EQ(CurrentBoard, s.board);
        ExpectChannels(run, s.channels, ("board " + std::to_string(s.board)).c_str());
    }
    // Sixteen channels are numbered from 0, so the last item is "15".
    EXPECT_EQ(Items(run.Item(This().channelSelectors[0])).back(), "15");
}

TEST_F(AcquisitionDialogTest, ChoosingTheSameBoardAgainResetsTheChannels)
{
    SimulatorSession sim("board \"Eight\" channels=8\n");
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ChooseBoard(run, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the dialog does not learn of these selections. Index
    // 5 exists on a board of 8 channels; the second choice of board 0 must replace it with each
    // selector's preset.
    for (int selector : This().channelSelectors)
        SendMessageA(run.Item(selector), CB_SETCURSEL, 5, 0);
    ChooseBoard(run, 0);
    ExpectChannels(run, 8, "same board again");
}

TEST_F(AcquisitionDialogTest, ChangeWithoutSelectionChangesNothing)
{
    SimulatorSession sim("board \"Eight\" channels=8\nboard \"Four\" channels=4\n");
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ChooseBoard(run, 1);
    // ChooseBoard still sends the notification after clearing the selection, so the handler runs
    // and meets CB_ERR. Board 1 and its four channels must survive that.
    ChooseBoard(run, -1);  // the selector reports no selection
    EXPECT_EQ(CurrentBoard, 1);
    ExpectChannels(run, 4, "after a change without selection");
}

TEST_F(AcquisitionDialogTest, FailedOpenLeavesTheDialogUsable)
{
    // The second line makes the first Qlem_OpenDriver call fail with status 0x0123, although a
    // board is described.
    SimulatorSession sim("board \"Eight\" channels=8\nfail Qlem_OpenDriver status=0x0123 call=1\n");
    const ProgramFacts& e = This();
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ASSERT_NE(run.Window(), nullptr);
    EXPECT_EQ(run.InitResult(), 0x0123) << "the open's status is the result of the initialisation";
    EXPECT_TRUE(Items(run.Item(This().boardSelector)).empty());
    ExpectChannels(run, 0, "failed open");
    // The range and type lists are complete even after the failed open; only their preset
    // selections are absent.
    EXPECT_EQ(Items(run.Item(e.rangeSelector)).size(), 23u);
    EXPECT_EQ(Selection(run.Item(e.rangeSelector)), CB_ERR);
    EXPECT_EQ(Items(run.Item(This().typeSelector)).size(), 2u);
    EXPECT_EQ(Selection(run.Item(This().typeSelector)), CB_ERR);
    if (e.rateEdit != 0) {
        EXPECT_EQ(Text(run.Item(e.rateEdit)), "");
    }
    // 7 V is the fixture's fill value, so finding it here shows that the dialog left the buffer
    // alone.
    EXPECT_EQ(SampleBuffer[0], 7.0f) << "the block is not zeroed on this road";
    EXPECT_EQ(run.Focus(), run.Item(This().exitButton));

    // Posted rather than sent, so the click goes through the dialog's message loop and the test's
    // thread is free to wait for the end.
    PostMessageA(run.Item(This().exitButton), BM_CLICK, 0, 0);
    INT_PTR result = 0;
    ASSERT_TRUE(run.WaitForEnd(&result));
    EXPECT_EQ(result, IDCANCEL);
    // Leaving through the exit button closes the driver even though the open failed, and no board
    // is queried in between.
    EXPECT_EQ(sim.Calls(), (std::vector<std::string>{"Qlem_OpenDriver", "Qlem_CloseDriver"}));
}

// One way of ending the dialog (or of trying to), and what it must give.
struct Road {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // need comes from the run and from This(). It is called on the test's thread.
    void (*act)(const Session& run);
    INT_PTR result;     // 0: the dialog stays open
    // Describes the road itself. For a row that stays open the test ends the dialog through the
    // exit button afterwards, and that closes the driver once.
    bool closesDriver;
};

// With TRUE in the last argument, WM_NEXTDLGCTL takes a window handle, and it updates the default
// button along with the focus, which SetFocus alone would not do. It is sent, so Focus() already
// reports the new control when this returns.
void FocusOn(const Session& run, int control)
{
    SendMessageA(run.Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(run.Item(control)), TRUE);
}

// The rows pin down one rule: Enter ends with IDCANCEL while the exit button has the focus and
// with IDOK when another control has it. Escape and the close box count as the exit button and do
// nothing while it is disabled. The roads ending in IDCANCEL close the driver; those ending in
// IDOK do not.
const Road kRoads[] = {
    {"\"&EXIT\" clicked", [](const Session& r) { PostClick(r.Item(This().exitButton)); }, IDCANCEL, true},
    {"Enter right after opening presses \"&EXIT\"",
     [](const Session& r) { PostKey(r.Focus(), VK_RETURN); }, IDCANCEL, true},
    {"Escape", [](const Session& r) { PostKey(r.Focus(), VK_ESCAPE); }, IDCANCEL, true},
    {"close box", [](const Session& r) { PostMessageA(r.Window(), WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL, true},
    {"Enter on the Range selector",
     [](const Session& r) {
         FocusOn(r, This().rangeSelector);
         PostKey(r.Focus(), VK_RETURN);
     },
     IDOK, false},
    {"Enter after Tab moved the focus from \"&EXIT\" to the board selector",
     [](const Session& r) {
         PostKey(r.Focus(), VK_TAB);
         // The Tab is only posted, so at this moment Focus() may still name the exit button.
         // Posting Enter to the dialog window lets it be judged by the focus as it is once the Tab
         // has been handled.
         PostKey(r.Window(), VK_RETURN);
     },
     IDOK, false},
    {"Enter on \"&EXIT\" after the focus went elsewhere and back",
     [](const Session& r) {
         // Leaving and returning checks that the exit button becomes the default again, not only
         // that it was so at the start.
         FocusOn(r, This().typeSelector);
         FocusOn(r, This().exitButton);
         PostKey(r.Focus(), VK_RETURN);
     },
     IDCANCEL, true},
    {"close box while \"&EXIT\" is disabled",
     [](const Session& r) {
         EnableWindow(r.Item(This().exitButton), FALSE);
         PostMessageA(r.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
     },
     0, false},
    {"Escape while \"&EXIT\" is disabled",
     [](const Session& r) {
         // The focus leaves the button before it is disabled, so the key is posted to a control
         // that is still enabled.
         FocusOn(r, This().typeSelector);
         EnableWindow(r.Item(This().exitButton), FALSE);
         PostKey(r.Focus(), VK_ESCAPE);
     },
     0, false},
    {"Enter while a selector's list is dropped only closes the list",
     [](const Session& r) {
         FocusOn(r, This().typeSelector);
         // Sent, so the list is already down when the Enter posted next is handled.
         SendMessageA(r.Item(This().typeSelector), CB_SHOWDROPDOWN, TRUE, 0);
         PostKey(r.Focus(), VK_RETURN);
     },
     0, false},
};

class AcquisitionDialogRoad : public AcquisitionDialogTest, public ::testing::WithParamInterface<Road> {};

TEST_P(AcquisitionDialogRoad, EndsAsTheKeyboardRulesSay)
{
    const Road& road = GetParam();
    SimulatorSession sim(nullptr);
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    road.act(run);
    INT_PTR result = 0;
    if (road.result != 0) {
        ASSERT_TRUE(run.WaitForEnd(&result));
        EXPECT_EQ(result, road.result);
    } else {
        // Twice: a refused close must not have left a command behind.
        EXPECT_TRUE(run.Flush());
        // A command posted while the first probe's predecessors were being handled would stand
        // behind that probe. The second probe is queued after it, so such a command has been
        // carried out before Ended() is asked.
        EXPECT_TRUE(run.Flush());
        EXPECT_FALSE(run.Ended());
        EXPECT_EQ(SendMessageA(run.Item(This().typeSelector), CB_GETDROPPEDSTATE, 0, 0), 0);
        // Open again, the ordinary way out still works.
        EnableWindow(run.Item(This().exitButton), TRUE);
        // The button was enabled again just before, since some of the roads leave it disabled. The
        // click then proves that the refused attempt did no lasting harm.
        PostMessageA(run.Item(This().exitButton), BM_CLICK, 0, 0);
        ASSERT_TRUE(run.WaitForEnd(&result));
        EXPECT_EQ(result, IDCANCEL);
    }
    const int closes = sim.Count("Qlem_CloseDriver");
    // The comparison and the || are evaluated before the ?:. Enter on the Range selector (IDOK,
    // false) gives 0; the close box with the button disabled (0, false) gives 1, from the click
    // that ended the dialog afterwards.
    EXPECT_EQ(closes, road.closesDriver || road.result == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Each, AcquisitionDialogRoad, ::testing::ValuesIn(kRoads), NameFromWhat());

// What IsWellFormed refuses: each row spoils one thing of this program's own
// description that the shared dialog, run and plot rely on.
struct MalformedDescription {
    const char* what;
    void (*spoil)(AcquisitionProgram& program);
};

const MalformedDescription kMalformedDescriptions[] = {
    {"no run mode", [](AcquisitionProgram& p) { p.runMode = nullptr; }},
    {"no channel", [](AcquisitionProgram& p) { p.channelSelectors.count = 0; p.plot.traceCount = 0; }},
    {"more channels than the dialog has selectors",
     [](AcquisitionProgram& p) {
         p.channelSelectors.count = kMaxChannels + 1;
         p.plot.traceCount = static_cast<int>(kMaxChannels) + 1;
         p.sampleCount = 100 * p.plot.traceCount;
     }},
    {"no samples", [](AcquisitionProgram& p) { p.sampleCount = 0; }},
    {"a block that is not whole points on every channel",
     [](AcquisitionProgram& p) {
         p.channelSelectors.count = 2;
         p.plot.traceCount = 2;
         p.sampleCount = 201;
     }},
    {"a trace count other than the channels", [](AcquisitionProgram& p) { p.plot.traceCount += 1; }},
};

class AcquisitionDescriptionCheck : public ::testing::TestWithParam<MalformedDescription> {};

TEST_P(AcquisitionDescriptionCheck, RefusesWhatTheSharedCodeCannotRun)
{
    ASSERT_TRUE(IsWellFormed(ThisProgram));
    AcquisitionProgram spoilt = ThisProgram;
    GetParam().spoil(spoilt);
    EXPECT_FALSE(IsWellFormed(spoilt));
}

INSTANTIATE_TEST_SUITE_P(Each, AcquisitionDescriptionCheck, ::testing::ValuesIn(kMalformedDescriptions),
                         NameFromWhat());

// The dialog's window refused, as a missing template or control class does.
HWND WINAPI RefuseDialog(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM)
{
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// A dialog that cannot be made ends the program with a status that is not
// 0, the status of every road out of a dialog that was shown (a quit request
// among them: tests/programs/ExitRoadsTest.cpp); InitInstance still returns
// FALSE, so no message loop follows.
TEST_F(AcquisitionDialogTest, DialogThatCannotBeMadeGivesAFailingExitStatus)
{
    const void* real = reinterpret_cast<const void*>(&CreateDialogParamA);
    const void* refuse = reinterpret_cast<const void*>(&RefuseDialog);
    ASSERT_GT(RepointImports(real, refuse), 0);
    theApp.m_exitCode = 0;
    const BOOL result = theApp.InitInstance();
    RepointImports(refuse, real);
    EXPECT_FALSE(result);
    EXPECT_NE(theApp.m_exitCode, 0);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    theApp.m_exitCode = 0;
}

TEST_F(AcquisitionDialogTest, MessageBoxWithoutCaptionShowsTheProgramName)
{
    SimulatorSession sim(nullptr);
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    // Must be posted: the handler does not return until the box is dismissed, so a sent message
    // would block the very thread that has to dismiss it.
    ASSERT_TRUE(PostMessageA(run.Window(), kMessageBoxProbe, 0, 0));

    const std::string name = ApplicationName();

    HWND box = nullptr;
    // Polls because the box appears at some later moment on the other thread; 500 tries with
    // pauses of 10 ms wait about 5 seconds. "#32770" is the window class of system dialogs,
    // message boxes included.
    for (int i = 0; i < 500 && box == nullptr; ++i) {
        box = FindWindowA("#32770", name.c_str());
        if (box == nullptr)
            Sleep(10);
    }
    ASSERT_NE(box, nullptr) << "no message box captioned \"" << name << "\"";
    // The owner tells the dialog's own box from another window of the same class and caption.
    EXPECT_EQ(GetWindow(box, GW_OWNER), run.Window());
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(run.Flush());
    EXPECT_EQ(run.MessageBoxResult(), IDOK);
}

// The plot frame is read right after a repaint, on the dialog's own thread
// (Repaint): a read from the test's thread can meet a paint of the dialog
// under way, its erase done and the plot not yet drawn.
TEST_F(AcquisitionDialogTest, PaintsTheSampleBlockIntoThePlotFrame)
{
    SimulatorSession sim(nullptr);
    const ProgramFacts& e = This();
    Session run;
    ASSERT_TRUE(run.WaitForOpen());
    ControlPicture plot;
    ASSERT_TRUE(run.Repaint(e.plotFrame, &plot));
    // Half the height is the row of 0 V, the middle of the plot.
    const int w = plot.width, h = plot.height, mid = h / 2;

    // A block of zeros: the last trace lies on the zero line, and the black
    // zero line shows only in the last hundredth of the width.
    EXPECT_EQ(plot.At(0, h / 4), kBlack) << "outline";
    EXPECT_EQ(plot.At(w / 2, h / 4), e.plotBackground);
    // The traces coincide while all samples are equal, so the colour seen is that of the trace
    // drawn last.
    EXPECT_EQ(plot.At(2, mid), e.traces.back());
    EXPECT_EQ(plot.At(w / 2, mid), e.traces.back());
    EXPECT_EQ(plot.At(w - 2, mid), kBlack) << "zero line";

    // Every block drawn is the one the buffer holds at the repaint: +10 V
    // lands on the top row.
    std::fill_n(SampleBuffer, e.samples, 10.0f);
    ASSERT_TRUE(run.Repaint(e.plotFrame, &plot));
    EXPECT_EQ(plot.At(w / 2, 0), e.traces.back());
    // With the trace moved to the top row, nothing covers the zero line at mid-width any more.
    EXPECT_EQ(plot.At(w / 2, mid), kBlack);
    EXPECT_EQ(plot.At(w / 2, h / 4), e.plotBackground);

    // The whole block, as the facts give it, over the whole width: the middle
    // point and the last point of every trace at +10 V, the rest at 0 V. The
    // middle point lands on the top row at its own x; the line to the last
    // point rises in the last step's columns.
    ASSERT_EQ(ThisProgram.sampleCount, e.samples) << "the program's block is not the one its facts give";
    const int points = e.PointsPerTrace(), channels = e.Channels();
    // With more than two points, the middle point is neither the first nor the last one, and
    // points - 2 is a valid index.
    ASSERT_GT(points, 2);
    std::fill_n(SampleBuffer, e.samples, 0.0f);
    for (int c = 0; c < channels; ++c) {
        // Samples are interleaved: all channels of point 0, then all of point 1, and so on. With
        // 100 points and 2 channels, the middle point 50 fills elements 100 and 101, and the last
        // point 99 fills 198 and 199.
        SampleBuffer[(points / 2) * channels + c] = 10.0f;
        SampleBuffer[(points - 1) * channels + c] = 10.0f;
    }
    ASSERT_TRUE(run.Repaint(e.plotFrame, &plot));
    // The rectangle starts at 0,0, so the computed positions are the picture's own pixel
    // coordinates.
    const PlotGeometryValues g = ComputePlotGeometry(RECT{0, 0, w, h}, points);
    const int top = PlotPointY(g, 10.0f);
    EXPECT_EQ(plot.At(PlotPointX(g, points / 2), top), e.traces.back())
        << "point " << points / 2 << " of " << points << " is not at x = " << PlotPointX(g, points / 2);
    bool rises = false;
    // Searches the columns after the next-to-last point up to the last one, clipped to the
    // picture's width.
    for (int x = PlotPointX(g, points - 2) + 1; x <= PlotPointX(g, points - 1) && x < w; ++x) {
        // Only the upper half of the way from the top row to the zero line counts: with top 0 and
        // mid 100, rows 0 to 49. A trace that stayed at 0 V lies on row 100 and cannot pass.
        for (int y = top; y < top + (mid - top) / 2; ++y)
            rises = rises || plot.At(x, y) == e.traces.back();
    }
    EXPECT_TRUE(rises) << "the trace does not rise to its last point, " << points - 1;
}

TEST_F(AcquisitionDialogTest, ColoursOnlyTheChannelLabels)
{
    SimulatorSession sim(nullptr);
    Session run;
    ASSERT_TRUE(run.WaitForOpen());

    HDC dc = CreateCompatibleDC(nullptr);
    constexpr COLORREF kUnset = RGB(1, 2, 3);
    // Asks the dialog how it would colour one control, without painting. The background is primed
    // with kUnset each time, so a colour left by the previous control cannot pass for an answer.
    // The call waits for the dialog's thread, so the two threads do not use the device context at
    // once.
    auto ask = [&](HWND control, COLORREF* background) {
        SetBkColor(dc, kUnset);
        const LRESULT brush = SendMessageA(run.Window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                           reinterpret_cast<LPARAM>(control));
        *background = GetBkColor(dc);
        return brush;
    };
    COLORREF plain = 0;
    // The label reading "Board" serves as the reference for controls without a colour of their
    // own.
    HWND firstLabel = FindWindowExA(run.Window(), nullptr, "Static", "Board");
    ASSERT_NE(firstLabel, nullptr);
    const LRESULT plainBrush = ask(firstLabel, &plain);

    int checked = 0;
    // Walks the dialog's direct children, so other controls are checked for an unwanted colour as
    // well as the labels.
    for (HWND child = GetWindow(run.Window(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(child);
        // The plain colour is expected unless the facts list this control number.
        COLORREF expected = plain;
        for (const ColouredLabel& label : This().colouredLabels) {
            if (id == label.control)
                expected = label.background;
        }
        COLORREF background = 0;
        // The returned brush must be the same for coloured and plain controls; only the text
        // background may differ.
        EXPECT_EQ(ask(child, &background), plainBrush) << "control " << id;
        EXPECT_EQ(background, expected) << "control " << id;
        ++checked;
    }
    DeleteDC(dc);
    // Guards against a walk that found few or no children, which would otherwise pass without
    // having checked much.
    EXPECT_GT(checked, 10);
}

} // namespace
