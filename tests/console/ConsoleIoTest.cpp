// The console dialogue's pieces that need no console: answers, board rows,
// whole prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleIo.h"
#include "console/ConsoleKeyboard.h"

namespace {

struct AnswerCase {
    const char* typed;
    int32_t expected;
};

TEST(ConsoleAnswer, ConvertsTheLeadingDecimalNumberAndGivesZeroForABadAnswer)
{
    const AnswerCase cases[] = {
        {"5", 5},
        {"  42\r", 42},
        {"\t-7", -7},
        {"+3", 3},
        {"12abc", 12},        // the number ends at the first non-digit
        {"1.5", 1},
        {"3 4", 3},
        {"0000000000000000000000012", 12},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"65537", 65537},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"x12", 0},
        {"-", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"0x10", 0},
        {"2147483648", 0},    // one past the 32-bit range
        {"-2147483649", 0},
        {"99999999999999999999999999999999999999", 0},
    };
    for (const AnswerCase& c : cases)
        EXPECT_EQ(ParseAnswer(c.typed), c.expected) << "typed \"" << c.typed << "\"";
}

// A file standing in for the console's input.
class InputFile {
public:
    explicit InputFile(const std::string& text) : m_file(std::tmpfile())
    {
        if (m_file != nullptr) {
            std::fwrite(text.data(), 1, text.size(), m_file);
            std::rewind(m_file);
        }
    }
    ~InputFile()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    std::FILE* Get() const { return m_file; }

private:
    std::FILE* m_file;
};

TEST(ConsoleAnswer, ReadsOneWholeLineSoNoRestLeaksIntoTheNextAnswer)
{
    const std::string hugeLine(100000, '7');
    InputFile input("abc 7\n"            // a bad answer: its 7 must not answer the next question
                    "   3 rest of line\n"
                    + hugeLine + "\n"     // out of range, and far longer than any buffer
                    "\n"                  // just Enter
                    "-12\n"
                    "9");                 // the last line has no line break
    ASSERT_NE(input.Get(), nullptr) << "no temporary file";
    const int32_t expected[] = {0, 3, 0, 0, -12, 9, 0, 0};
    for (std::size_t i = 0; i < std::size(expected); i++)
        EXPECT_EQ(ReadAnswer(input.Get()), expected[i]) << "answer " << i;
}

struct RowCase {
    const char* label;
    char name[kModelNameSize];
    uint32_t model;
    uint16_t vendor, device, subVendor, subDevice;
    uint8_t subAux;
    const char* expected;
};

TEST(ConsoleBoardRow, PrintsHexFieldsAndAtMost15CharactersOfTheName)
{
    const RowCase cases[] = {
        {"default board", "KA-1608 Sim", 0x1608, 0x1d7a, 0x1608, 0x1d7a, 0x0001, 0x01,
         "KA-1608 Sim 0x1608 0x1d7a 0x1608 0x1d7a 0x1 0x1\n"},
        {"preset name", "Unknow Device", 0, 0, 0, 0, 0, 0,
         "Unknow Device 0x0 0x0 0x0 0x0 0x0 0x0\n"},
        {"exactly 15", "ABCDEFGHIJKLMNO", 0xABCDEF12, 0xBEEF, 0xCAFE, 0x10, 0x200, 0xA0,
         "ABCDEFGHIJKLMNO 0xabcdef12 0xbeef 0xcafe 0x10 0x200 0xa0\n"},
        {"19 and NUL", "ABCDEFGHIJKLMNOPQRS", 1, 2, 3, 4, 5, 6,
         "ABCDEFGHIJKLMNO 0x1 0x2 0x3 0x4 0x5 0x6\n"},
        {"widest values", "Max", 0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF,
         "Max 0xffffffff 0xffff 0xffff 0xffff 0xffff 0xff\n"},
        {"empty name", "", 0x416, 1, 2, 3, 4, 5, " 0x416 0x1 0x2 0x3 0x4 0x5\n"},
    };
    for (const RowCase& c : cases) {
        CardInfo card;
        DeviceInfo device;
        std::memset(&card, 0xEE, sizeof card);  // the reserved bytes must not show
        std::memset(&device, 0xEE, sizeof device);
        card.ModelNo = c.model;
        device.VendorID = c.vendor;
        device.DeviceID = c.device;
        device.SubVendor = c.subVendor;
        device.SubDevice = c.subDevice;
        device.SubAux = c.subAux;
        EXPECT_EQ(FormatBoardRow(c.name, card, device), c.expected) << c.label;
    }
}

TEST(ConsoleBoardRow, ANameWithoutTerminatorIsCutWithinTheBuffer)
{
    // The driver may fill all 20 bytes; bytes after the buffer must never be read.
    struct {
        char name[kModelNameSize];
        char after[8];
    } buffer;
    std::memset(buffer.name, 'N', sizeof buffer.name);
    std::memset(buffer.after, 'X', sizeof buffer.after);
    CardInfo card{};
    DeviceInfo device{};
    EXPECT_EQ(FormatBoardRow(buffer.name, card, device),
              "NNNNNNNNNNNNNNN 0x0 0x0 0x0 0x0 0x0 0x0\n");
}

TEST(ConsolePrint, PrintsOfTwoThreadsComeOutWholeAndComplete)
{
    // Each print starts with a line break and has no other, like the count
    // lines and the callback's lines; one thread's texts are longer than the
    // formatting buffer on the stack.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const int prints = 2000;
    const std::string longTail(400, 'a');
    std::thread first([&] {
        for (int i = 0; i < prints; i++)
            PrintWhole(out, "\nA %d %s", i, longTail.c_str());
    });
    std::thread second([&] {
        for (int i = 0; i < prints; i++)
            PrintWhole(out, "\nB %d", i);
    });
    first.join();
    second.join();

    std::string text;
    std::rewind(out);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        text.append(chunk, n);
    std::fclose(out);

    int nextA = 0, nextB = 0;
    std::size_t start = 0;
    ASSERT_EQ(text.substr(0, 1), "\n");
    while (start < text.size()) {
        std::size_t end = text.find('\n', start + 1);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start + 1, end - start - 1);
        const std::string wantA = "A " + std::to_string(nextA) + " " + longTail;
        const std::string wantB = "B " + std::to_string(nextB);
        if (piece == wantA)
            nextA++;
        else if (piece == wantB)
            nextB++;
        else
            FAIL() << "a print came out cut or mixed: \"" << piece.substr(0, 60) << "\"";
        start = end;
    }
    EXPECT_EQ(nextA, prints);
    EXPECT_EQ(nextB, prints);
}

struct ConsoleTextCase {
    const char* label;
    const char* text;
    unsigned codePage;
    const wchar_t* expected;
};

class ConsoleTextTest : public testing::TestWithParam<ConsoleTextCase> {};

// A console takes a print as UTF-16 units decoded from its code page; on a
// multibyte code page a character's bytes become one unit, so the units,
// not the bytes, are what a console write reports as written.
TEST_P(ConsoleTextTest, DecodesTheCodePageAndWritesLineBreaksAsTheTextModeDoes)
{
    const ConsoleTextCase& c = GetParam();
    EXPECT_EQ(ConsoleText(c.text, c.codePage), std::wstring(c.expected));
}

const ConsoleTextCase consoleTextCases[] = {
    {"AsciiRow", "KA-1608 0x1608\n", 437, L"KA-1608 0x1608\r\n"},
    {"Utf8Name", "KA-\xc3\x84\xc3\x96 Sim\n", 65001, L"KA-\u00c4\u00d6 Sim\r\n"},
    {"Utf8NameCutInsideACharacter", "KA-\xc3", 65001, L"KA-\ufffd"},
    {"OemByte", "\x8e\n\n", 437, L"\u00c4\r\n\r\n"},
    {"DoubleByteCodePage", "\x82\xa0!", 932, L"\u3042!"},
    {"Empty", "", 65001, L""},
};

INSTANTIATE_TEST_SUITE_P(Each, ConsoleTextTest, testing::ValuesIn(consoleTextCases),
                         [](const testing::TestParamInfo<ConsoleTextCase>& info) {
                             return std::string(info.param.label);
                         });

// A console stand-in that takes at most `most` units a call and fails the
// call numbered `failing` (1 for the first, 0 for none).
struct FakeConsole {
    std::size_t most;
    int failing;
    std::wstring shown;
    int calls = 0;

    ConsoleWrite Writer()
    {
        return [this](const wchar_t* units, std::size_t count, std::size_t& taken) {
            if (++calls == failing)
                return false;
            taken = std::min(count, most);
            shown.append(units, taken);
            return true;
        };
    }
};

TEST(ConsoleWriteAll, AShortWriteGoesOnFromWhereItStoppedAndNothingComesOutTwice)
{
    const std::wstring row = L"KA-\u00c4\u00d6 Sim 0x0 0xffff\r\n";
    for (std::size_t most : {std::size_t{1}, std::size_t{3}, row.size() - 1, row.size(), std::size_t{1000}}) {
        FakeConsole console{most, 0, {}};
        EXPECT_TRUE(WriteAll(row, console.Writer())) << "at most " << most << " a call";
        EXPECT_EQ(console.shown, row) << "at most " << most << " a call";
    }
}

TEST(ConsoleWriteAll, AFailedOrEmptyWriteEndsTheTextAndKeepsWhatWasWritten)
{
    const std::wstring text = L"\nCallback Count = 12";
    FakeConsole failing{4, 2, {}};
    EXPECT_FALSE(WriteAll(text, failing.Writer()));
    EXPECT_EQ(failing.shown, text.substr(0, 4));
    EXPECT_EQ(failing.calls, 2);

    // A console that takes nothing ends the write instead of looping.
    FakeConsole stuck{0, 0, {}};
    EXPECT_FALSE(WriteAll(text, stuck.Writer()));
    EXPECT_EQ(stuck.calls, 1);
}

struct KeyCase {
    const char* label;
    WORD eventType;
    BOOL down;
    WORD virtualKey;
    wchar_t character;
    bool expected;
};

TEST(ConsoleKeyPress, AnyKeyGoingDownButModifiersAndLocksIsAKeyPress)
{
    const KeyCase cases[] = {
        {"letter", KEY_EVENT, TRUE, 'X', L'x', true},
        {"letter released", KEY_EVENT, FALSE, 'X', L'x', false},
        {"Enter", KEY_EVENT, TRUE, VK_RETURN, L'\r', true},
        {"Ctrl+A", KEY_EVENT, TRUE, 'A', 1, true},
        {"left arrow", KEY_EVENT, TRUE, VK_LEFT, 0, true},
        {"left arrow released", KEY_EVENT, FALSE, VK_LEFT, 0, false},
        {"F5", KEY_EVENT, TRUE, VK_F5, 0, true},
        {"F12", KEY_EVENT, TRUE, VK_F12, 0, true},
        {"Insert", KEY_EVENT, TRUE, VK_INSERT, 0, true},
        {"a key without a code", KEY_EVENT, TRUE, 0, 0, true},
        {"Shift", KEY_EVENT, TRUE, VK_SHIFT, 0, false},
        {"right Ctrl", KEY_EVENT, TRUE, VK_RCONTROL, 0, false},
        {"Alt", KEY_EVENT, TRUE, VK_MENU, 0, false},
        {"Windows key", KEY_EVENT, TRUE, VK_LWIN, 0, false},
        {"Caps Lock", KEY_EVENT, TRUE, VK_CAPITAL, 0, false},
        {"Num Lock", KEY_EVENT, TRUE, VK_NUMLOCK, 0, false},
        {"mouse", MOUSE_EVENT, TRUE, 'X', L'x', false},
        {"focus", FOCUS_EVENT, TRUE, 'X', L'x', false},
        {"size", WINDOW_BUFFER_SIZE_EVENT, TRUE, 'X', L'x', false},
    };
    for (const KeyCase& c : cases) {
        INPUT_RECORD event{};
        event.EventType = c.eventType;
        if (c.eventType == KEY_EVENT) {
            event.Event.KeyEvent.bKeyDown = c.down;
            event.Event.KeyEvent.wRepeatCount = 1;
            event.Event.KeyEvent.wVirtualKeyCode = c.virtualKey;
            event.Event.KeyEvent.uChar.UnicodeChar = c.character;
        } else {
            // Bytes of another kind of event where a key event's would be.
            std::memset(&event.Event, 0x41, sizeof event.Event);
        }
        EXPECT_EQ(IsKeyPress(event), c.expected) << c.label;
    }
}

}  // namespace
