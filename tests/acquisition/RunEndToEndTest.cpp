// RunEndToEndTest.cpp - each real program, started as its own process on the
// simulated driver: a board chosen, a run started and stopped by posted
// clicks, and the plot on the screen showing the live signal of the last
// block, in the program's trace colours.
#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "tests/support/ProgramProcess.h"

#include <cstdlib>
#include <set>

namespace {

struct Look {
    const char* program;
    std::vector<uint32_t> traces;  // 0x00RRGGBB
    const char* passCall;          // traced once per pass
};

const Look kLooks[] = {
    {"orvane", {0xFF0000}, "Qlem_PollAI("},
    {"quillet", {0xFF0000}, "Qlem_GetAIBuffer("},
    {"tessaly", {0xFF0000, 0x00FF00, 0x0000FF}, "Qlem_GetAIBuffer("},
};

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

class RunEndToEnd : public ::testing::TestWithParam<ProgramControls> {};

TEST_P(RunEndToEnd, PlotsTheLiveSignalUntilStopped)
{
    const ProgramControls& controls = GetParam();
    const Look* look = nullptr;
    for (const Look& l : kLooks)
        look = std::string(l.program) == controls.name ? &l : look;
    ASSERT_NE(look, nullptr);

    ProgramProcess program(ProgramFolder(), controls);
    ASSERT_TRUE(program.Started()) << "could not start the program";
    ASSERT_NE(program.Dialog(), nullptr) << "no dialog";

    // Before a run the plot lies flat on its zero line (the last trace
    // covers it).
    int w = 0, h = 0;
    const uint32_t lastTrace = look->traces.back();
    const auto flat = [lastTrace](const std::vector<uint32_t>& p, int pw, int ph) {
        return p[static_cast<std::size_t>(ph / 2) * pw + pw / 2] == lastTrace;
    };
    std::vector<uint32_t> pixels = program.CapturePlot(&w, &h, flat);
    ASSERT_GT(w, 100);
    for (uint32_t colour : look->traces)
        EXPECT_EQ(ColumnsOffTheZeroLine(pixels, w, h, colour), 0) << "a trace off the line before any run";

    ASSERT_TRUE(program.ChooseBoard(0));
    program.ClickActive();
    ASSERT_TRUE(program.WaitForCalls(look->passCall, 3, 10000)) << "the run did not acquire";
    EXPECT_EQ(program.Text(controls.active), "&STOP");
    EXPECT_FALSE(IsWindowEnabled(program.Item(kExitButton)));
    program.ClickActive();
    // The stop path puts the text back, then enables "&EXIT".
    EXPECT_TRUE(program.WaitForText(controls.active, "&ACTIVE", 5000)) << "the stop press did not stop";
    EXPECT_TRUE(program.WaitForEnabled(kExitButton, 5000)) << "\"&EXIT\" stayed disabled";
    const long passes = program.CountCalls(look->passCall);

    // The last block stays in the plot: every trace well off the zero line.
    const auto live = [look](const std::vector<uint32_t>& p, int pw, int ph) {
        for (uint32_t colour : look->traces) {
            if (ColumnsOffTheZeroLine(p, pw, ph, colour) <= pw / 4)
                return false;
        }
        return true;
    };
    pixels = program.CapturePlot(&w, &h, live);
    ASSERT_GT(w, 100);
    for (uint32_t colour : look->traces) {
        EXPECT_GT(ColumnsOffTheZeroLine(pixels, w, h, colour), w / 4)
            << "trace colour " << std::hex << colour << " is flat or missing";
    }
    EXPECT_EQ(program.CountCalls(look->passCall), passes) << "the driver was called after the stop";

    program.Exit();
    EXPECT_TRUE(program.WaitForExit(5000)) << "\"&EXIT\" did not end the program";
    const std::vector<std::string> trace = program.Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().substr(0, 17), "Qlem_CloseDriver(");
}

INSTANTIATE_TEST_SUITE_P(Each, RunEndToEnd, ::testing::ValuesIn(kProgramControls),
                         [](const ::testing::TestParamInfo<ProgramControls>& info) {
                             return CaseName(info.param.name);
                         });

} // namespace
