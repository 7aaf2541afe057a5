// RunEndToEndTest.cpp - each real program, started as its own process on the
// simulated driver: a board chosen, a run started and stopped by posted
// clicks, and the plot on the screen showing the live signal of the last
// block, in the program's trace colours.
#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TraceRules.h"

#include <cstdlib>
#include <set>

namespace {

// A colour as the screen's pixels read: 0x00RRGGBB.
uint32_t ScreenColour(COLORREF colour)
{
    return static_cast<uint32_t>(GetRValue(colour)) << 16 | static_cast<uint32_t>(GetGValue(colour)) << 8 |
           GetBValue(colour);
}

// The columns in which `colour` shows more than 3 rows away from the zero line.
int ColumnsOffTheZeroLine(const std::vector<uint32_t>& pixels, int w, int h, uint32_t colour)
{
    int columns = 0;
    for (int x = 0; x < w; ++x) {
        for (int y = 1; y < h - 1; ++y) {
            if (std::abs(y - h / 2) > 3 && pixels[static_cast<std::size_t>(y) * w + x] == colour) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

class RunEndToEnd : public ::testing::TestWithParam<ProgramFacts> {};

TEST_P(RunEndToEnd, PlotsTheLiveSignalUntilStopped)
{
    const ProgramFacts& facts = GetParam();
    std::vector<uint32_t> traces;
    for (COLORREF colour : facts.traces)
        traces.push_back(ScreenColour(colour));
    const char* passCall = facts.PassEnd();

    ProgramProcess program(ProgramFolder(), facts);
    ASSERT_NE(program.Dialog(), nullptr) << program.StartFailure();

    // Before a run the plot lies flat on its zero line (the last trace
    // covers it).
    int w = 0, h = 0;
    const uint32_t lastTrace = traces.back();
    const auto flat = [lastTrace](const std::vector<uint32_t>& p, int pw, int ph) {
        return p[static_cast<std::size_t>(ph / 2) * pw + pw / 2] == lastTrace;
    };
    std::vector<uint32_t> pixels = program.CapturePlot(&w, &h, flat);
    ASSERT_GT(w, 100);
    for (uint32_t colour : traces)
        EXPECT_EQ(ColumnsOffTheZeroLine(pixels, w, h, colour), 0) << "a trace off the line before any run";

    ASSERT_TRUE(program.ChooseBoard(0));
    program.ClickActive();
    ASSERT_TRUE(program.WaitForCalls(passCall, 3, 10000)) << "the run did not acquire";
    EXPECT_EQ(program.Text(facts.activeButton), "&STOP");
    EXPECT_FALSE(IsWindowEnabled(program.Item(facts.exitButton)));
    program.ClickActive();
    // The stop path puts the text back, then enables "&EXIT".
    EXPECT_TRUE(program.WaitForText(facts.activeButton, "&ACTIVE", 5000)) << "the stop press did not stop";
    EXPECT_TRUE(program.WaitForEnabled(facts.exitButton, 5000)) << "\"&EXIT\" stayed disabled";
    const long passes = program.CountCalls(passCall);

    // The last block stays in the plot: every trace well off the zero line.
    const auto live = [&traces](const std::vector<uint32_t>& p, int pw, int ph) {
        for (uint32_t colour : traces) {
            if (ColumnsOffTheZeroLine(p, pw, ph, colour) <= pw / 4)
                return false;
        }
        return true;
    };
    pixels = program.CapturePlot(&w, &h, live);
    ASSERT_GT(w, 100);
    for (uint32_t colour : traces) {
        EXPECT_GT(ColumnsOffTheZeroLine(pixels, w, h, colour), w / 4)
            << "trace colour " << std::hex << colour << " is flat or missing";
    }
    EXPECT_EQ(program.CountCalls(passCall), passes) << "the driver was called after the stop";

    program.Exit();
    EXPECT_TRUE(program.WaitForExit(5000)) << "\"&EXIT\" did not end the program";
    const std::vector<std::string> trace = program.Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().substr(0, 17), "Qlem_CloseDriver(");

    // Every pass of the real program asked the driver for the block and the
    // channels its facts give.
    const trace_rules::Verdict verdict = trace_rules::CheckTrace(facts, trace, true);
    EXPECT_TRUE(verdict.violations.empty()) << verdict.violations.front();
    EXPECT_EQ(verdict.passes, passes);
}

INSTANTIATE_TEST_SUITE_P(Each, RunEndToEnd, ::testing::ValuesIn(EachProgramFacts()),
                         [](const ::testing::TestParamInfo<ProgramFacts>& info) {
                             return CaseName(info.param.name);
                         });

} // namespace
