// The board file: boards it describes, as Qlem_GetCardInfo reports them; the
// message naming the line of a malformed file; injected failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "simulator/BoardFile.h"
#include "simulator/Status.h"
#include "tests/simulator/SimTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TempFiles.h"

using namespace kestro_sim;

namespace {

// What one GetCardInfo call left behind: its status and the three buffers it was given, which
// ReadCardInfo marks beforehand.
struct CardReport {
    StatusCode status;
    DeviceInfo device;
    CardInfo card;
    char name[32];  // 20 for the driver, the rest shows a write past the buffer
};

// Fills the buffers with marker bytes before the call, so a caller can tell a value the engine
// wrote from one it left alone: an untouched 16-bit field reads 0xEEEE and an untouched name byte
// reads 'x'. The markers must go in before GetCardInfo, or they would wipe out its answer.
CardReport ReadCardInfo(Engine& e, uint16_t board)
{
    CardReport r;
    std::memset(&r.device, 0xEE, sizeof r.device);
    std::memset(&r.card, 0xEE, sizeof r.card);
    std::memset(r.name, 'x', sizeof r.name);
    r.status = e.GetCardInfo(board, &r.device, &r.card, r.name);
    return r;
}

TEST(SimulatorBoardFile, BoardsAsTheFileDescribesThem)
{
    simtest::Harness h;
    // Boards are numbered by the order of their board lines, from 0; the comment line and the
    // blank line take no number. "Lab Rack 7" is therefore board 0 and the board with the empty
    // name is board 5.
    h.UseBoards("# two boards and the odd ones\n"
                "\n"
                "board \"Lab Rack 7\" channels=8 bits=16 maxrate=50000 conversion_us=20 model=0x7701 "
                "vendor=0x1234 device=0xBEEF subvendor=0x1 subdevice=65535 subaux=0xfe   # all settings\n"
                "board \"Nineteen characters\"\n"
                "board \"Twenty characters!!!\" channels=0\n"
                "board noname channels=4\n"
                "board \"Broken\" unreadable\n"
                "board \"\"\n");
    // The noname, unreadable and empty-named boards count too: a board whose information cannot be
    // read still takes its place among the six.
    ASSERT_EQ(6, h.Open());
    ASSERT_EQ(kOk, h.status);

    CardReport r = ReadCardInfo(*h.engine, 0);
    ASSERT_EQ(kOk, r.status);
    EXPECT_STREQ("Lab Rack 7", r.name);
    EXPECT_EQ(8, r.card.AIChannels);
    EXPECT_EQ(0x7701u, r.card.ModelNo);
    EXPECT_EQ(0x1234, r.device.VendorID);
    EXPECT_EQ(0xBEEF, r.device.DeviceID);
    EXPECT_EQ(0x0001, r.device.SubVendor);
    // Written as 65535 in the file, while its neighbours are hexadecimal: both notations are read,
    // and this is the largest value 16 bits hold.
    EXPECT_EQ(0xFFFF, r.device.SubDevice);
    EXPECT_EQ(0xFE, r.device.SubAux);

    // Settings left out come from default board 0.
    r = ReadCardInfo(*h.engine, 1);
    ASSERT_EQ(kOk, r.status);
    EXPECT_STREQ("Nineteen characters", r.name);
    // Nineteen characters and the NUL fill bytes 0 to 19, so byte 20 is the first one outside the
    // driver's buffer.
    EXPECT_EQ('x', r.name[20]) << "nothing written past the 20-byte buffer";
    EXPECT_EQ(16, r.card.AIChannels);
    EXPECT_EQ(0x1608u, r.card.ModelNo);
    EXPECT_EQ(0x1d7a, r.device.VendorID);
    EXPECT_EQ(0x01, r.device.SubAux);

    // A 20-character name is cut to 19 and its NUL.
    r = ReadCardInfo(*h.engine, 2);
    ASSERT_EQ(kOk, r.status);
    EXPECT_EQ(std::string("Twenty characters!!"), std::string(r.name));
    EXPECT_EQ('x', r.name[20]);
    EXPECT_EQ(0, r.card.AIChannels);

    // No name: success, the name buffer untouched.
    r = ReadCardInfo(*h.engine, 3);
    ASSERT_EQ(kOk, r.status);
    // Compares all 32 bytes by length, because an untouched buffer holds no NUL and a string
    // comparison would run past its end.
    EXPECT_EQ(0, std::memcmp(r.name, std::string(32, 'x').data(), 32));
    EXPECT_EQ(4, r.card.AIChannels);

    // Unreadable: a failure, nothing written at all.
    r = ReadCardInfo(*h.engine, 4);
    EXPECT_EQ(kBoardUnreadable, r.status);
    EXPECT_EQ(0, std::memcmp(r.name, std::string(32, 'x').data(), 32));
    EXPECT_EQ(0xEE, (reinterpret_cast<unsigned char*>(&r.device))[0]);
    EXPECT_EQ(0xEEEE, r.card.AIChannels);

    r = ReadCardInfo(*h.engine, 5);
    ASSERT_EQ(kOk, r.status);
    // An empty quoted name is not the same as noname: here a NUL is written, so the string is
    // empty, where noname left the markers standing.
    EXPECT_STREQ("", r.name);

    // A board with 0 channels has no channel to acquire from.
    float s[1];
    // Even channel 0 is out of range on board 2, whose line says channels=0.
    EXPECT_EQ(kChannelOutOfRange, h.engine->PollAI(2, 0, 0, 1, s));
}

TEST(SimulatorBoardFile, MachinesWithNoneOrManyBoards)
{
    simtest::Harness h;
    h.UseBoards("# no boards here\n");
    // No boards is a valid machine: the open succeeds with a count of 0, and only asking for a
    // board fails, with the out-of-range status and not the one for a closed driver.
    EXPECT_EQ(0, h.Open());
    EXPECT_EQ(kOk, h.status);
    DeviceInfo d;
    CardInfo c;
    char name[20];
    EXPECT_EQ(kBoardOutOfRange, h.engine->GetCardInfo(0, &d, &c, name));

    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "board \"Board " + std::to_string(i) + "\" channels=" + std::to_string(i % 5 + 1) + "\n";
    // The driver is still open from the first Open(). Opening it again without a close loads the
    // new file, which takes the count from 0 to 40.
    h.UseBoards(many, "many.txt");
    ASSERT_EQ(40, h.Open());
    for (uint16_t b = 0; b < 40; ++b) {
        CardReport r = ReadCardInfo(*h.engine, b);
        ASSERT_EQ(kOk, r.status);
        EXPECT_EQ("Board " + std::to_string(b), std::string(r.name));
        // The channel counts cycle through 1 to 5, so adjacent boards differ and a report taken
        // from a neighbour would show; board 7, for example, has 7 % 5 + 1 = 3 channels.
        EXPECT_EQ(b % 5 + 1, r.card.AIChannels);
    }
}

// A malformed board file, and the message that names its fault's line.
struct MalformedFile {
    const char* text;
    const char* message;  // after "Kestro simulator: <path>:"
};

const MalformedFile kMalformedFiles[] = {
    {"board \"A\"\n\nsignal board=0 channel=1 wave=sinus\n", "3: unknown wave \"sinus\""},
    {"boards \"A\"\n", "1: unknown statement \"boards\" (expected board, signal or fail)"},
    {"board A channels=4\n", "1: board needs a quoted model name or noname first"},
    {"board \"A channels=4\n", "1: unterminated quoted text"},
    {"board \"A\" channels=70000\n", "1: bad value \"70000\" for channels (0 to 65535)"},
    {"board \"A\" channels=-1\n", "1: bad value \"-1\" for channels (0 to 65535)"},
    {"board \"A\" bits=0\n", "1: bad value \"0\" for bits (1 to 24)"},
    {"board \"A\" maxrate=fast\n", "1: bad value \"fast\" for maxrate (1 to 100000000 Hz)"},
    {"board \"A\" colour=red\n", "1: unknown board setting \"colour\""},
    {"board \"A\" 16\n", "1: expected key=value or unreadable, found \"16\""},
    {"# comment\nboard \"A\" subaux=0x100\n", "2: bad value \"0x100\" for subaux (0 to 0xFF)"},
    {"signal board=0 channel=0 wave=sine\n", "1: signal for board 0, which no board line above describes"},
    {"board \"A\" channels=2\nsignal board=0 channel=2\n", "2: signal for channel 2 of board 0, which has 2 channels"},
    {"board \"A\"\nsignal channel=0 wave=dc\n", "2: signal needs board= and channel="},
    {"board \"A\"\nsignal board=0 channel=0 freq=-5\n", "2: bad value \"-5\" for freq"},
    {"board \"A\"\nsignal board=0 channel=0 amp=2 wave=counter\n",
     "2: a counter takes no amp (its samples are their own numbers)"},
    {"fail Qlem_Start status=1 call=1\n", "1: unknown operation \"Qlem_Start\""},
    {"fail Qlem_StartAI status=0 call=1\n", "1: bad value \"0\" for status (1 to 0xFFFF: a failure is never 0)"},
    {"fail Qlem_StartAI status=5 call=0\n", "1: bad value \"0\" for call (N or N+, N from 1)"},
    {"fail Qlem_StartAI status=5\n", "1: fail needs status= and call="},
    // A number is the whole value: no blanks before it, even those that do not split words.
    {"board \"A\" channels=\v5\n", "1: bad value \"\v5\" for channels (0 to 65535)"},
    {"board \"A\" maxrate=\f100\n", "1: bad value \"\f100\" for maxrate (1 to 100000000 Hz)"},
};

class SimulatorMalformedFile : public ::testing::TestWithParam<MalformedFile> {};

TEST_P(SimulatorMalformedFile, IsRefusedWithItsLine)
{
    const MalformedFile& r = GetParam();
    simtest::Harness h;
    h.UseBoards(r.text);
    // A marker that no row's file could produce as its board count, so the check below can tell
    // that the failed open left it alone.
    uint16_t count = 0xABCD;
    EXPECT_EQ(kBoardFileMalformed, h.engine->OpenDriver(&count));
    EXPECT_EQ(0xABCD, count) << "no board count written";
    ASSERT_EQ(1u, h.messages.size());
    EXPECT_EQ("Kestro simulator: " + h.configPath + ":" + r.message, h.messages[0]);
    // Not a silent default: the driver stays closed.
    EXPECT_EQ(kDriverNotOpen, h.engine->CloseDriver());
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorMalformedFile, ::testing::ValuesIn(kMalformedFiles),
                         [](const ::testing::TestParamInfo<MalformedFile>& info) {
                             // Names the case after its message, which differs from row to row;
                             // gtest needs distinct names within a suite.
                             return CaseName(info.param.message);
                         });

// A real setting is a decimal or hexadecimal number on every runtime.
struct RealSetting {
    const char* value;
    bool ok;
    // Compared only when ok is true; the refused rows hold 0 as a filler.
    double maxRate;
};

// The accepted rows all spell the same number, 50000; in hexadecimal, 0xC350 is 12 * 4096 + 3 *
// 256 + 5 * 16.
const RealSetting kRealSettings[] = {
    {"50000", true, 50000.0},
    {"5e4", true, 50000.0},
    {"+.5E5", true, 50000.0},
    {"0xC350", true, 50000.0},
    {"0XC350", true, 50000.0},
    // Forms that a runtime's strtod may or may not read: refused on every one.
    {"0x1p4", false, 0},
    {"0xC350.8", false, 0},
    {"0x", false, 0},
    {"inf", false, 0},
    {"nan", false, 0},
    {"1e", false, 0},
    {".", false, 0},
    {" 100", false, 0},
};

class SimulatorRealSetting : public ::testing::TestWithParam<RealSetting> {};

// Calls the parser directly, since the parsed rate can be read from its result without opening a
// driver.
TEST_P(SimulatorRealSetting, IsADecimalOrHexadecimalNumber)
{
    const RealSetting& r = GetParam();
    const ParseResult result = ParseBoardFile(std::string("board \"A\" maxrate=") + r.value + "\n", "f");
    // Must be an ASSERT: if a row that should be read were refused, the test has to end here,
    // before boards.at(0) looks for a board that may not be there.
    ASSERT_EQ(r.ok, result.ok) << r.value << ": " << result.error;
    if (r.ok) {
        EXPECT_EQ(r.maxRate, result.config.boards.at(0).maxRate) << r.value;
    }
}

INSTANTIATE_TEST_SUITE_P(Each, SimulatorRealSetting, ::testing::ValuesIn(kRealSettings),
                         [](const ::testing::TestParamInfo<RealSetting>& info) {
                             return CaseName(std::string(info.param.value) + (info.param.ok ? " read" : " refused"));
                         });

TEST(SimulatorBoardFile, AFileThatCannotBeReadIsRefused)
{
    simtest::Harness h;
    // Sets the path directly instead of through UseBoards(), which would create the file.
    h.configPath = UniqueTempStem("sim") + "-does-not-exist.txt";
    uint16_t count = 0;
    EXPECT_EQ(kBoardFileUnreadable, h.engine->OpenDriver(&count));
    ASSERT_EQ(1u, h.messages.size());
    // No line number follows the path, as no line was reached.
    EXPECT_EQ("Kestro simulator: " + h.configPath + ": cannot be read", h.messages[0]);
    EXPECT_EQ(kDriverNotOpen, h.engine->CloseDriver());
}

TEST(SimulatorFailureInjection, AnOperationFailsOnItsNthCall)
{
    simtest::Harness h;
    // Failures are counted per operation: call=3 hits the third call alone, while call=2+ hits the
    // second and those after it.
    h.UseBoards("board \"A\"\n"
                "fail Qlem_StartAI status=0x0123 call=3\n"
                "fail Qlem_GetAIBuffer status=77 call=2+\n"
                "fail Qlem_CloseDriver status=9 call=1\n");
    ASSERT_EQ(1, h.Open());
    Engine& e = *h.engine;
    ASSERT_EQ(kOk, e.ConfigAI(0, 2, 2048, 0, 0));
    float s[10];
    StatusCode starts[4], fetches[4];
    // Statuses are collected here and checked afterwards, since some calls are meant to fail.
    // StopAI's own status is ignored because in the third round the injected failure means nothing
    // was started.
    for (int i = 0; i < 4; ++i) {
        starts[i] = e.StartAI(0, 0, 0, 100000.0f, 10);
        fetches[i] = e.GetAIBuffer(0, 10, s);
        e.StopAI(0);
    }
    EXPECT_EQ(kOk, starts[0]);
    EXPECT_EQ(kOk, starts[1]);
    EXPECT_EQ(0x0123, starts[2]);
    EXPECT_EQ(kOk, starts[3]);
    EXPECT_EQ(kOk, fetches[0]);
    // From the 2nd call on, also where the call would have failed anyway
    // (nothing started after the injected start failure): the injected status
    // comes first and nothing else happens.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(77, fetches[i]) << "fetch " << i + 1;

    // An injected close does nothing: the driver stays open.
    EXPECT_EQ(9, e.CloseDriver());
    // The start succeeds only because the driver is still open; it is the fifth StartAI call, past
    // the one chosen to fail.
    EXPECT_EQ(kOk, e.StartAI(0, 0, 0, 1000.0f, 10));
    // The second close is past call=1 and really closes, though the acquisition started just above
    // was not stopped first.
    EXPECT_EQ(kOk, e.CloseDriver());
    EXPECT_EQ(kDriverNotOpen, e.CloseDriver());

    // Reopening loads the file anew: the counters start again.
    ASSERT_EQ(1, h.Open());
    ASSERT_EQ(kOk, e.ConfigAI(0, 2, 2048, 0, 0));
    EXPECT_EQ(kOk, e.StartAI(0, 0, 0, 100000.0f, 10));
    // This is the check that shows the restart: had the old count gone on, this would be the fifth
    // fetch and return 77, but as the first of a new count it succeeds.
    EXPECT_EQ(kOk, e.GetAIBuffer(0, 10, s));
}

TEST(SimulatorFailureInjection, AnInjectedOpenLeavesTheDriverClosed)
{
    simtest::Harness h;
    // The rule that makes the open fail stands in the board file itself, so the file is read
    // before the open is refused.
    h.UseBoards("board \"A\"\nfail Qlem_OpenDriver status=0x0F0F call=1\n");
    uint16_t count = 0xABCD;
    EXPECT_EQ(0x0F0F, h.engine->OpenDriver(&count));
    EXPECT_EQ(0xABCD, count);
    DeviceInfo d;
    CardInfo c;
    char name[20];
    // Board 0 is described in the file, yet the answer is that the driver is not open: a failed
    // open leaves no board to ask about.
    EXPECT_EQ(kDriverNotOpen, h.engine->GetCardInfo(0, &d, &c, name));
}

}  // namespace
