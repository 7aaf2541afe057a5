// ProgramsEndToEndTest.cpp - the real programs, each started as its own
// process beside the simulated Kestro.dll: find its dialog by caption, read
// its controls, choose a board, end it one way or another, and check in the
// simulator's trace which driver calls it made.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <tuple>

#include <utility>
#include <vector>

#include "tests/support/CaseNames.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/DialogControls.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/SimulatorEnvironment.h"
#include "tests/support/TempFiles.h"
#include "tests/support/TraceFile.h"

namespace {

constexpr DWORD kWaitMs = 10000;

struct Program {
    const char* name;
    const char* caption;
    int rangeSelector;
    int rateEdit;  // 0: none
    const char* rateText;
    std::vector<int> channels;
    SIZE dialogUnits;  // the template's size
};

const Program kPrograms[] = {
    {"orvane", "Kestro AI Polling", 1001, 0, "", {1002}, {321, 164}},
    {"quillet", "Kestro Analog Input Pacer", 1001, 1005, "5000", {1002}, {324, 163}},
    {"tessaly", "Kestro Pacer Scan", 1002, 1004, "30000", {1001, 1006, 1007}, {328, 190}},
};

// One started program, its dialog found by caption; ended by force if a
// test leaves it running.
class Started {
public:
    Started(const Program& program, const std::string& boards, const std::string& trace)
    {
        {
            SimulatorEnvironment environment(boards, trace);
            m_program.Start(ProgramFolder() + "\\" + program.name + ".exe", ProgramFolder());
        }
        const char* caption = program.caption;
        m_window = m_program.WaitForWindow([caption](HWND window) { return HasCaption(window, caption); }, kWaitMs);
    }

    HWND Window() const { return m_window; }
    HWND Item(int control) const { return GetDlgItem(m_window, control); }

    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const DWORD thread = GetWindowThreadProcessId(m_window, nullptr);
        return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    }

    // Waits for the program to end; its exit code, or -1 if it did not end.
    long WaitForExit() const { return m_program.WaitForExitCode(kWaitMs); }

private:
    ChildProgram m_program;
    HWND m_window = nullptr;
};

void PostKey(HWND target, WPARAM key)
{
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

struct Road {
    const char* what;
    void (*act)(const Started& p, const Program& program);
    bool closesDriver;
};

const Road kRoads[] = {
    {"\"&EXIT\"", [](const Started& p, const Program&) { PostClick(p.Item(IDCANCEL)); }, true},
    {"Escape",
     [](const Started& p, const Program&) { PostKey(p.Focus() != nullptr ? p.Focus() : p.Window(), VK_ESCAPE); },
     true},
    {"close box", [](const Started& p, const Program&) { PostMessageA(p.Window(), WM_SYSCOMMAND, SC_CLOSE, 0); },
     true},
    {"Enter on the Range selector",
     [](const Started& p, const Program& program) {
         SendMessageA(p.Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(p.Item(program.rangeSelector)), TRUE);
         PostKey(p.Focus(), VK_RETURN);
     },
     false},
};

std::string ProgramName(const ::testing::TestParamInfo<Program>& info)
{
    return CaseName(info.param.name);
}

// Each program, ended each way.
class ProgramsRoad : public ::testing::TestWithParam<std::tuple<Program, Road>> {};

TEST_P(ProgramsRoad, StartChooseABoardAndEnd)
{
    const Program& program = std::get<0>(GetParam());
    const Road& road = std::get<1>(GetParam());
    const std::string boards = UniqueTempStem("e2e") + "-boards.txt";
    WriteTextFile(boards, "board \"Eight\" channels=8\nboard \"Four\" channels=4\n");
    const std::string trace = UniqueTempStem(std::string("e2e-") + program.name) + "-trace.txt";
    DeleteFileA(trace.c_str());
    {
        Started p(program, boards, trace);
        ASSERT_NE(p.Window(), nullptr) << "no dialog";

        EXPECT_EQ(ComboItems(p.Item(1000)), (std::vector<std::string>{"Eight", "Four"}));
        EXPECT_EQ(SendMessageA(p.Item(1000), CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(ComboItems(p.Item(program.rangeSelector)).size(), 23u);
        EXPECT_EQ(ControlText(p.Item(program.rangeSelector)), "00:Bipolar +/-   10.0000(V)");
        EXPECT_EQ(ControlText(p.Item(1003)), "0:Low(\t/JPx=20V)Gain");
        if (program.rateEdit != 0) {
            EXPECT_EQ(ControlText(p.Item(program.rateEdit)), program.rateText);
        }

        // Choose the second board as the user does.
        ChooseItem(p.Window(), 1000, 1);
        for (int selector : program.channels)
            EXPECT_EQ(ComboItems(p.Item(selector)), (std::vector<std::string>{"0", "1", "2", "3"}));

        road.act(p, program);
        EXPECT_EQ(p.WaitForExit(), 0) << "the program did not end by itself";
    }
    std::vector<std::string> expected = {"Qlem_OpenDriver(ptr) = 0", "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 0",
                                         "Qlem_GetCardInfo(1, ptr, ptr, ptr) = 0"};
    if (road.closesDriver)
        expected.push_back("Qlem_CloseDriver() = 0");
    EXPECT_EQ(ReadTraceLines(trace), expected);
    DeleteFileA(trace.c_str());
    DeleteFileA(boards.c_str());
}

INSTANTIATE_TEST_SUITE_P(Each, ProgramsRoad,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kRoads)),
                         [](const ::testing::TestParamInfo<std::tuple<Program, Road>>& info) {
                             return CaseName(std::get<0>(info.param).name) + "_" +
                                    CaseName(std::get<1>(info.param).what);
                         });

// The dark pixels of the close box (the glyph's, not the caption's colours nor
// the frame's), found in the right end of the caption bar, as their bounding
// box and a test of one pixel in it.
struct Glyph {
    RECT box{0, 0, 0, 0};
    std::vector<uint32_t> pixels;
    int stride = 0;
    RECT area{0, 0, 0, 0};
    static bool Dark(uint32_t rgb)
    {
        return (rgb & 0xFF) < 0x60 && ((rgb >> 8) & 0xFF) < 0x60 && ((rgb >> 16) & 0xFF) < 0x60;
    }
    bool Black(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < stride && y < area.bottom - area.top &&
               Dark(pixels[static_cast<std::size_t>(y) * stride + x]);
    }
    // Black there or at a pixel beside it.
    bool Near(int x, int y) const
    {
        return Black(x, y) || Black(x - 1, y) || Black(x + 1, y) || Black(x, y - 1) || Black(x, y + 1);
    }
    // Of the points along both diagonals of the box, how many have a dark
    // pixel at or beside them, and how many there are.
    std::pair<int, int> DiagonalPoints() const
    {
        const RECT& b = box;
        const int steps = std::max<int>(1, std::max(b.right - b.left, b.bottom - b.top));
        int on = 0;
        for (int i = 0; i <= steps; ++i) {
            const int x = b.left + (b.right - b.left) * i / steps;
            const int y = b.top + (b.bottom - b.top) * i / steps;
            const int xBack = b.right - (b.right - b.left) * i / steps;
            on += Near(x, y) && Near(xBack, y);
        }
        return {on, steps + 1};
    }
    // A glyph of at least 5 x 5 pixels, dark along both diagonals.
    bool IsCross() const
    {
        const std::pair<int, int> points = DiagonalPoints();
        return box.right - box.left >= 4 && box.bottom - box.top >= 4 && points.first == points.second;
    }
};

Glyph CloseBoxGlyph(HWND window)
{
    Glyph glyph;
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT client{0, 0};
    ClientToScreen(window, &client);
    // The caption's right end: the close box and the frame beside it.
    const int width = GetSystemMetrics(SM_CXSIZE) + 4 * GetSystemMetrics(SM_CXDLGFRAME);
    glyph.area = RECT{frame.right - width, frame.top, frame.right, client.y};
    glyph.stride = width;
    glyph.pixels = ScreenPixels(glyph.area);
    glyph.box = RECT{width, 1 << 20, -1, -1};
    const int rows = client.y - frame.top;
    for (int y = 0; y < rows && !glyph.pixels.empty(); ++y) {
        for (int x = 0; x < width; ++x) {
            if (glyph.Black(x, y)) {
                glyph.box.left = std::min<LONG>(glyph.box.left, x);
                glyph.box.top = std::min<LONG>(glyph.box.top, y);
                glyph.box.right = std::max<LONG>(glyph.box.right, x);
                glyph.box.bottom = std::max<LONG>(glyph.box.bottom, y);
            }
        }
    }
    return glyph;
}

// The close box shows the cross of the caption buttons' symbol font, as on
// Windows, not a letter that stands in for it (an "r" where that font is
// missing): the cross has black pixels along both diagonals of its box, an
// "r" none at its bottom right. And the dialog is as large as its template in
// the dialog units of "MS Sans Serif" at 12 points, the bitmap face with an
// average character width of 9 and a height of 20 pixels (a TrueType face in
// its place gives other units).
class ProgramsLook : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramsLook, ShowsTheCloseBoxCrossAndTheDialogFontsUnits)
{
    const Program& program = GetParam();
    Started p(program, "", "");
    ASSERT_NE(p.Window(), nullptr) << program.name << ": no dialog";
    SetWindowPos(p.Window(), HWND_TOPMOST, 10, 10, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    RedrawWindow(p.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(p.Window(), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);

    RECT client{};
    GetClientRect(p.Window(), &client);
    EXPECT_EQ(client.right, MulDiv(program.dialogUnits.cx, 9, 4)) << program.name;
    EXPECT_EQ(client.bottom, MulDiv(program.dialogUnits.cy, 20, 8)) << program.name;

    // The caption takes a while to reach the screen after the move, longer
    // on a loaded machine: read it again until it shows the cross, for at
    // most 10 s.
    Glyph glyph = CloseBoxGlyph(p.Window());
    for (const DWORD start = GetTickCount(); !glyph.IsCross() && GetTickCount() - start < kWaitMs;) {
        Sleep(20);
        glyph = CloseBoxGlyph(p.Window());
    }
    EXPECT_GE(glyph.box.right - glyph.box.left, 4) << program.name << ": no glyph in the close box";
    EXPECT_GE(glyph.box.bottom - glyph.box.top, 4) << program.name << ": no glyph in the close box";
    EXPECT_TRUE(glyph.IsCross()) << program.name << ": the close box shows no cross, only "
                                 << glyph.DiagonalPoints().first << " of " << glyph.DiagonalPoints().second
                                 << " points of its diagonals";
    PostClick(p.Item(IDCANCEL));
    EXPECT_EQ(p.WaitForExit(), 0) << program.name;
}

INSTANTIATE_TEST_SUITE_P(Each, ProgramsLook, ::testing::ValuesIn(kPrograms), ProgramName);

// What each program's file says about itself, and its icon in both sizes.
class ProgramsFile : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramsFile, CarriesItsVersionAndIcon)
{
    const Program& program = GetParam();
    const std::string name = program.name;
    const std::string file = ProgramFolder() + "\\" + name + ".exe";
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    ASSERT_GT(size, 0u) << name;
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, info.data())) << name;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) << name;
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u) << name;
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u) << name;
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u) << name;
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u) << name;

    const std::pair<const char*, std::string> strings[] = {
        {"FileDescription", name + " MFC Application"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", name},
        {"OriginalFilename", name + ".EXE"},
        {"ProductName", name + " Application"},
        {"ProductVersion", "1, 0, 0, 1"},
    };
    for (const auto& s : strings) {
        char* value = nullptr;
        const std::string key = std::string("\\StringFileInfo\\040904b0\\") + s.first;
        ASSERT_TRUE(VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
            << name << " " << s.first;
        EXPECT_EQ(std::string(value), s.second) << name << " " << s.first;
    }

    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << name;
    // The icon group: two images, 32 x 32 and 16 x 16, 16 colours each.
    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14));  // group icon
    ASSERT_NE(group, nullptr) << name;
    const unsigned char* dir = static_cast<const unsigned char*>(LockResource(LoadResource(module, group)));
    ASSERT_GE(SizeofResource(module, group), 6u + 2 * 14u) << name;
    ASSERT_EQ(dir[4] | (dir[5] << 8), 2) << name << ": images in the icon";
    std::vector<std::pair<int, int>> images;  // (side, colours)
    for (int i = 0; i < 2; ++i)
        images.emplace_back(dir[6 + 14 * i], dir[6 + 14 * i + 2]);
    std::sort(images.begin(), images.end());
    EXPECT_EQ(images, (std::vector<std::pair<int, int>>{{16, 16}, {32, 16}})) << name;
    for (int side : {32, 16}) {
        HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(128), IMAGE_ICON, side, side, 0));
        EXPECT_NE(icon, nullptr) << name << " icon " << side;
        ICONINFO parts{};
        if (icon != nullptr && GetIconInfo(icon, &parts)) {
            BITMAP bitmap{};
            GetObjectA(parts.hbmMask, sizeof bitmap, &bitmap);
            EXPECT_EQ(bitmap.bmWidth, side) << name;
            DeleteObject(parts.hbmMask);
            if (parts.hbmColor != nullptr)
                DeleteObject(parts.hbmColor);
        }
        if (icon != nullptr)
            DestroyIcon(icon);
    }
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(Each, ProgramsFile, ::testing::ValuesIn(kPrograms), ProgramName);

} // namespace
