// Recorded signals: the recording file's reader, playback in time (linear
// between rows, looping), clipping and quantising, and the messages about a
// recording that is missing or malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "simulator/Status.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TempFiles.h"

using namespace kestro_sim;

namespace {

std::shared_ptr<const Recording> Parsed(const std::string& text)
{
    RecordingParse p = ParseRecording(text, "rec.csv");
    EXPECT_TRUE(p.ok) << p.error;
    return p.recording;
}

// Both separators, comments, blank lines, a header of names, Windows line
// ends: the same two columns.
TEST(SimulatorRecording, PlainTextAndCsvGiveTheSameColumns)
{
    const char* texts[] = {
        "rate=10\n0 1\n0.5 -1\n1\t2.5\n",
        "# a comment first\r\nrate=10\r\n\r\ntime, volts\r\n0,1\r\n0.5, -1   # a note\r\n 1 ,2.5\r\n",
        "rate=10\n\"a\",\"b\"\n0, 1\n5e-1, -1e0\n1,2.5",
    };
    for (const char* text : texts) {
        std::shared_ptr<const Recording> r = Parsed(text);
        ASSERT_TRUE(r) << text;
        EXPECT_EQ(10.0, r->rate);
        ASSERT_EQ(2u, r->columns) << text;
        ASSERT_EQ(3u, r->Rows()) << text;
        EXPECT_EQ((std::vector<float>{0, 1, 0.5f, -1, 1, 2.5f}), r->values) << text;
    }
}

// Row r sits at r / rate; between rows the value is linear; after the last
// row it runs back to the first over one row's time, then repeats.
TEST(SimulatorRecording, PlaybackInterpolatesAndLoops)
{
    std::shared_ptr<const Recording> r = Parsed("rate=4\n0 10\n2 10\n-2 10\n");  // loop of 0.75 s
    struct Row {
        double t, expected;
    } rows[] = {
        {0.0, 0.0},           {0.25, 2.0},   {0.125, 1.0},      {0.3125, 1.0},  // rows and between them
        {0.5, -2.0},          {0.625, -1.0},                                    // last row back to the first
        {0.75, 0.0},          {0.875, 1.0},  {7.5 + 0.25, 2.0},                 // the next loops
        {3000.0 + 0.5, -2.0},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(row.expected, r->ValueAt(0, row.t), 1e-9) << "t = " << row.t;
        EXPECT_NEAR(10.0, r->ValueAt(1, row.t), 1e-9) << "t = " << row.t;
    }
    std::shared_ptr<const Recording> one = Parsed("rate=1000\n3.5\n");  // a single row is a constant
    EXPECT_EQ(3.5, one->ValueAt(0, 0.0));
    EXPECT_EQ(3.5, one->ValueAt(0, 12.3456));
}

// A scan of a 24-bit board plays two columns of one recording at 1000 rows a
// second: column 0 holds each row's own time (so a sample of it says when
// it was taken), column 1 a step from 0 V to 4 V between rows 49 and 50 and
// back between rows 99 and 100, every 100 ms. Entry 1 of the scan is
// taken one sample period after entry 0, so its expected value follows from
// its neighbour's reading alone, whenever the acquisition began.
TEST(SimulatorRecording, ARecordedStepShowsAtItsRecordedTime)
{
    std::string rows = "rate=1000\n";
    for (int i = 0; i < 2000; ++i)
        rows += std::to_string(i / 1000.0) + "," + (i % 100 < 50 ? "0" : "4") + "\n";
    TempFilesMade made;
    const std::string recording = made.Add(UniqueTempStem("sim") + "-clock-and-step.csv");
    WriteTextFile(recording, rows);
    simtest::Harness h;
    const std::string name = recording.substr(recording.find_last_of("\\/") + 1);
    h.UseBoards("board \"Player\" channels=2 bits=24 maxrate=250000\n"
                "signal board=0 channel=0 wave=recorded file=" +
                name +
                "   # beside the board file\n"
                "signal board=0 channel=1 wave=recorded file=" +
                name + " column=1\n");
    ASSERT_EQ(1, h.Open()) << (h.messages.empty() ? "" : h.messages[0]);
    ASSERT_EQ(kOk, h.engine->ConfigAI(0, 2, 8192, 0, 0));
    const uint16_t scan[2] = {0, 1}, configs[2] = {13, 13};  // 0 to 20 V
    const double rate = 20000.0;
    std::vector<float> s(8000);  // 0.4 s: four steps
    ASSERT_EQ(kOk,
              h.engine->StartScanAI(0, 2, scan, configs, static_cast<float>(rate), static_cast<uint32_t>(s.size())));
    ASSERT_EQ(kOk, h.engine->GetAIBuffer(0, static_cast<uint32_t>(s.size()), s.data()));

    auto step = [](double t) {  // column 1 at time t, linear between rows
        double p = std::fmod(t, 0.1) * 1000.0;
        if (p < 49.0)
            return 0.0;
        if (p < 50.0)
            return 4.0 * (p - 49.0);
        if (p < 99.0)
            return 4.0;
        return 4.0 * (100.0 - p);
    };
    int checked = 0, onTheEdge = 0, low = 0, high = 0;
    for (size_t k = 1; k < s.size() / 2; ++k) {
        const double t = s[2 * k], before = s[2 * (k - 1)];
        // Column 0 runs from 1.999 s back to 0 over the loop's last row.
        if (std::fabs(t - before - 2.0 / rate) > 1e-5)
            continue;
        const double expected = step(t + 1.0 / rate);
        ASSERT_NEAR(expected, s[2 * k + 1], 0.01) << "sample " << 2 * k + 1 << ", taken at " << t + 1.0 / rate << " s";
        ++checked;
        onTheEdge += expected > 0.05 && expected < 3.95;
        low += expected == 0.0;
        high += expected == 4.0;
    }
    EXPECT_GE(checked, 3900);
    EXPECT_GE(onTheEdge, 40) << "the block crosses the steps, not only the flat parts";
    EXPECT_GE(low, 1500);
    EXPECT_GE(high, 1500);
}

// A recording far outside the range clips at its ends; values in it are
// quantised like any signal; amp, offset and noise apply when given.
TEST(SimulatorRecording, RecordedValuesAreScaledClippedAndQuantised)
{
    TempFilesMade made;
    const std::string recording = made.Add(UniqueTempStem("sim") + "-levels.txt");
    WriteTextFile(recording, "rate=50\n50 -50 1.23456 1\n60 -60 1.23456 1\n");
    simtest::Harness h;
    h.UseBoards("board \"Levels\" channels=5 bits=12\n"
                "signal board=0 channel=0 wave=recorded file=" +
                recording +
                "\n"
                "signal board=0 channel=1 wave=recorded file=" +
                recording +
                "\n"
                "signal board=0 channel=2 wave=recorded file=" +
                recording +
                "\n"
                "signal board=0 channel=3 wave=recorded file=" +
                recording +
                " amp=2 offset=0.5\n"
                "signal board=0 channel=4 wave=recorded file=" +
                recording + " column=3 noise=0.5\n");
    ASSERT_EQ(1, h.Open()) << (h.messages.empty() ? "" : h.messages[0]);
    for (uint16_t code : {0, 1, 14}) {
        const InputRange r = InputRangeOf(code);
        const double step = (r.high - r.low) / 4096.0;
        const float expected[4] = {static_cast<float>(r.high - step), static_cast<float>(r.low),
                                   static_cast<float>(Quantise(static_cast<double>(1.23456f), r, 12)),
                                   static_cast<float>(Quantise(2.5, r, 12))};
        for (uint16_t c = 0; c < 4; ++c) {
            float s[20];
            ASSERT_EQ(kOk, h.engine->PollAI(0, c, code, 20, s));
            for (float v : s)
                ASSERT_EQ(expected[c], v) << "channel " << c << ", range code " << code;
        }
        float noisy[200];
        ASSERT_EQ(kOk, h.engine->PollAI(0, 4, code, 200, noisy));
        double least = 1e9, most = -1e9;
        for (float v : noisy) {
            least = std::min(least, static_cast<double>(v));
            most = std::max(most, static_cast<double>(v));
            EXPECT_NEAR(std::round((v - r.low) / step), (v - r.low) / step, 1e-3) << "on the grid";
        }
        EXPECT_GE(least, Quantise(0.5, r, 12)) << "range code " << code;
        EXPECT_LE(most, Quantise(1.5, r, 12)) << "range code " << code;
        EXPECT_GT(most - least, 0.5) << "the noise given on the line applies";
    }
}

// A missing or malformed recording refuses the open like a malformed board
// file; the message names the file and the line at fault.
struct MalformedRecording {
    const char* recording;  // null: no recording file at all
    const char* signal;     // settings after "signal board=0 channel=1 "
    const char* message;    // after "Kestro simulator: "; {R} is the recording's path, {B} the board file's
};

const MalformedRecording kMalformedRecordings[] = {
    {nullptr, "wave=recorded file=absent.csv", "{B}:2: the recording \"{R}\" cannot be read"},
    {"rate=10\n1,2\n", "wave=recorded", "{B}:2: wave=recorded needs file="},
    {"rate=10\n1,2\n", "wave=sine file=rec.csv", "{B}:2: file= and column= go with wave=recorded"},
    {"rate=10\n1,2\n", "wave=recorded file=rec.csv freq=5", "{B}:2: a recording has a rate of its own: no freq"},
    {"rate=10\n1,2\n", "wave=recorded file=rec.csv column=2",
     "{B}:2: no column 2 in a recording of 2 columns (columns count from 0)"},
    {"rate=10\n1\n", "wave=recorded file=rec.csv",
     "{B}:2: no column 1 in a recording of 1 column (columns count from 0)"},
    {"rate=10\n1,2\n", "wave=recorded file=rec.csv column=x", "{B}:2: bad value \"x\" for column (0 to 65535)"},
    {"1,2\n", "wave=recorded file=rec.csv",
     "{R}:1: expected rate=<Hz> before the first row, found \"1,2\" (a recording that {B}:2 plays)"},
    {"# only a comment\n\n", "wave=recorded file=rec.csv",
     "{R}:3: the recording has no rate=<Hz> line (a recording that {B}:2 plays)"},
    {"rate=0\n1\n", "wave=recorded file=rec.csv",
     "{R}:1: bad value \"0\" for Rate (above 0, at most 1000000000 Hz) (a recording that {B}:2 plays)"},
    {"rate=10\n# none\n", "wave=recorded file=rec.csv",
     "{R}:3: the recording has no rows of samples (a recording that {B}:2 plays)"},
    {"rate=10\n1,2\n3,4\n5,6,7\n", "wave=recorded file=rec.csv",
     "{R}:4: a row of 3 values, where the first row has 2 (a recording that {B}:2 plays)"},
    {"rate=10\na,b,c\n1,2\n", "wave=recorded file=rec.csv",
     "{R}:3: a row of 2 values, where the header names 3 (a recording that {B}:2 plays)"},
    {"rate=10\n1,2\n3,volts\n", "wave=recorded file=rec.csv",
     "{R}:3: bad value \"volts\" in column 1 (a number of volts) (a recording that {B}:2 plays)"},
    {"rate=10\n1,,2\n", "wave=recorded file=rec.csv", "{R}:2: no value in column 1 (a recording that {B}:2 plays)"},
    {"rate=10\n1 nan\n", "wave=recorded file=rec.csv",
     "{R}:2: bad value \"nan\" in column 1 (a number of volts) (a recording that {B}:2 plays)"},
    {"rate=10\n1 2\n3 1e999\n", "wave=recorded file=rec.csv",
     "{R}:3: bad value \"1e999\" in column 1 (a number of volts) (a recording that {B}:2 plays)"},
    // Volts a float holds, written as decimals: the same file reads the
    // same on every runtime, and no value plays back as an infinity.
    {"rate=10\n1 2\n3 1e39\n", "wave=recorded file=rec.csv",
     "{R}:3: bad value \"1e39\" in column 1 (a number of volts) (a recording that {B}:2 plays)"},
    {"rate=10\n1 0x10\n", "wave=recorded file=rec.csv",
     "{R}:2: bad value \"0x10\" in column 1 (a number of volts) (a recording that {B}:2 plays)"},
    {"rate=10\n1 2\n3 4<NUL>\n", "wave=recorded file=rec.csv",
     "{R}:3: the line holds a NUL byte (a recording that {B}:2 plays)"},
};

class SimulatorMalformedRecording : public ::testing::TestWithParam<MalformedRecording> {};

TEST_P(SimulatorMalformedRecording, IsRefusedWithItsLine)
{
    const MalformedRecording& r = GetParam();
    auto replaced = [](std::string text, const std::string& mark, const std::string& by) {
        for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += by.size())
            text.replace(at, mark.size(), by);
        return text;
    };
    // Names unique to this process: the recordings lie beside the board
    // file in the shared temporary folder.
    TempFilesMade made;
    const std::string recording = made.Add(UniqueTempStem("sim") + "-rec.csv");
    const std::string absent = UniqueTempStem("sim") + "-absent.csv";
    const std::string recordingName = recording.substr(recording.find_last_of("\\/") + 1);
    const std::string absentName = absent.substr(absent.find_last_of("\\/") + 1);
    {
        simtest::Harness h;
        const std::string signal = replaced(replaced(r.signal, "rec.csv", recordingName), "absent.csv", absentName);
        h.UseBoards("board \"A\" channels=2\nsignal board=0 channel=1 " + signal + "\n", "recording-boards.txt");
        const std::string path = r.recording ? recording : absent;
        DeleteFileA(recording.c_str());
        if (r.recording)
            WriteTextFile(recording, replaced(r.recording, "<NUL>", std::string(1, '\0')));
        const std::string expected =
            replaced(replaced(std::string("Kestro simulator: ") + r.message, "{R}", path), "{B}", h.configPath);
        uint16_t count = 0xABCD;
        EXPECT_EQ(kBoardFileMalformed, h.engine->OpenDriver(&count))
            << r.signal << " / " << (r.recording ? r.recording : "");
        EXPECT_EQ(0xABCD, count);
        ASSERT_EQ(1u, h.messages.size()) << r.signal;
        EXPECT_EQ(expected, h.messages[0]);
        EXPECT_EQ(kDriverNotOpen, h.engine->CloseDriver());
    }
    DeleteFileA(recording.c_str());
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorMalformedRecording, ::testing::ValuesIn(kMalformedRecordings),
                         [](const ::testing::TestParamInfo<MalformedRecording>& info) {
                             return CaseName(info.param.message);
                         });

// The example in simulator/examples: its board file opens, and each channel
// plays its ReadRecording (a relative path, taken from the board file's folder).
TEST(SimulatorRecording, TheExampleBoardFilePlaysItsRecording)
{
    simtest::Harness h;
    h.configPath = "simulator-examples\\recorded-boards.txt";  // copied beside the tests by the build
    ASSERT_EQ(1, h.Open()) << (h.messages.empty() ? "" : h.messages[0]);
    float s[200];
    ASSERT_EQ(kOk, h.engine->ConfigAI(0, 2, 2048, 0, 0));
    ASSERT_EQ(kOk, h.engine->StartAI(0, 1, 0, 200000.0f, 200));  // 1 ms of the staircase
    ASSERT_EQ(kOk, h.engine->GetAIBuffer(0, 200, s));
    ASSERT_EQ(kOk, h.engine->StopAI(0));
    for (float v : s) {
        EXPECT_GE(v, -3.0f);
        EXPECT_LE(v, 3.0f);
    }
    ASSERT_EQ(kOk, h.engine->PollAI(0, 0, 0, 200, s));  // 20 ms: one loop of the pulse
    EXPECT_GT(*std::max_element(s, s + 200), 4.0f);
    EXPECT_LT(*std::min_element(s, s + 200), -0.5f);
}

}  // namespace
