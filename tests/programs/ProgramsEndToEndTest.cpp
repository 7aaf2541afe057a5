// ProgramsEndToEndTest.cpp - the real programs, each started as its own
// process beside the simulated Kestro.dll: find its dialog by caption, read
// its controls, choose a board, end it, and check in the simulator's trace
// which driver calls it made; its close box and dialog units on the screen;
// the version and icon its file carries.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dialog/AcquisitionResources.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/DialogControls.h"
#include "tests/support/ProgramFacts.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/SimulatorEnvironment.h"
#include "tests/support/TempFiles.h"
#include "tests/support/TraceFile.h"

namespace {

constexpr DWORD kWaitMs = 10000;

// One started program, its dialog found by caption; ended by force if a
// test leaves it running.
class Started {
public:
    Started(const ProgramFacts& program, const std::string& boards, const std::string& trace)
    {
        {
            SimulatorEnvironment environment(boards, trace);
            m_program.Start(ProgramFolder() + "\\" + program.name + ".exe", ProgramFolder());
        }
        const char* caption = program.caption;
        m_window = m_program.WaitForWindow([caption](HWND window) { return HasCaption(window, caption); }, kWaitMs);
    }

    HWND Window() const { return m_window; }
    // Why no dialog showed: the start's failure with its cause.
    std::string StartFailure() const { return m_program.WhyNoWindow("its dialog"); }
    HWND Item(int control) const { return GetDlgItem(m_window, control); }

    // Waits for the program to end; its exit code, or -1 if it did not end.
    long WaitForExit() const { return m_program.WaitForExitCode(kWaitMs); }

private:
    ChildProgram m_program;
    HWND m_window = nullptr;
};

std::string ProgramName(const ::testing::TestParamInfo<ProgramFacts>& info)
{
    return CaseName(info.param.name);
}

// Each program started as a user starts it: its lists filled from the
// driver and its resources, a board chosen, then ended by "&EXIT", and its
// whole trace just those calls. The other roads out, and each road with a
// run going, are ExitRoadsTest.cpp's; what each key does in the dialog is
// AcquisitionDialogTest.cpp's.
class ProgramsStart : public ::testing::TestWithParam<ProgramFacts> {};

TEST_P(ProgramsStart, ListsTheBoardsAndItemsThenEndsByExitWithTheDriverClosed)
{
    const ProgramFacts& program = GetParam();
    const std::string boards = UniqueTempStem("e2e") + "-boards.txt";
    WriteTextFile(boards, "board \"Eight\" channels=8\nboard \"Four\" channels=4\n");
    const std::string trace = UniqueTempStem(std::string("e2e-") + program.name) + "-trace.txt";
    DeleteFileA(trace.c_str());
    {
        Started p(program, boards, trace);
        ASSERT_NE(p.Window(), nullptr) << p.StartFailure();

        EXPECT_EQ(ComboItems(p.Item(program.boardSelector)), (std::vector<std::string>{"Eight", "Four"}));
        EXPECT_EQ(SendMessageA(p.Item(program.boardSelector), CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(ComboItems(p.Item(program.rangeSelector)).size(), 23u);
        EXPECT_EQ(ControlText(p.Item(program.rangeSelector)), "00:Bipolar +/-   10.0000(V)");
        EXPECT_EQ(ControlText(p.Item(program.typeSelector)), "0:Low(\t/JPx=20V)Gain");
        if (program.rateEdit != 0) {
            EXPECT_EQ(ControlText(p.Item(program.rateEdit)), program.presetRate);
        }

        // Choose the second board as the user does.
        ChooseItem(p.Window(), program.boardSelector, 1);
        for (int selector : program.channelSelectors)
            EXPECT_EQ(ComboItems(p.Item(selector)), (std::vector<std::string>{"0", "1", "2", "3"}));

        PostClick(p.Item(program.exitButton));
        EXPECT_EQ(p.WaitForExit(), 0) << "the program did not end by itself";
    }
    std::vector<std::string> expected{"Qlem_OpenDriver(ptr) = 0", "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 0",
                                      "Qlem_GetCardInfo(1, ptr, ptr, ptr) = 0"};
    for (const std::string& line : program.ExtraLines(StepMoment::AtInit, 0))
        expected.push_back(line);
    for (const std::string& line : program.ExtraLines(StepMoment::AtBoardChange, 1))
        expected.push_back(line);
    expected.push_back("Qlem_CloseDriver() = 0");
    EXPECT_EQ(ReadTraceLines(trace), expected);
    DeleteFileA(trace.c_str());
    DeleteFileA(boards.c_str());
}

INSTANTIATE_TEST_SUITE_P(Each, ProgramsStart, ::testing::ValuesIn(EachProgramFacts()), ProgramName);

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
class ProgramsLook : public ::testing::TestWithParam<ProgramFacts> {};

TEST_P(ProgramsLook, ShowsTheCloseBoxCrossAndTheDialogFontsUnits)
{
    const ProgramFacts& program = GetParam();
    Started p(program, "", "");
    ASSERT_NE(p.Window(), nullptr) << p.StartFailure();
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
    PostClick(p.Item(program.exitButton));
    EXPECT_EQ(p.WaitForExit(), 0) << program.name;
}

INSTANTIATE_TEST_SUITE_P(Each, ProgramsLook, ::testing::ValuesIn(EachProgramFacts()), ProgramName);

// What each program's file says about itself, and its icon in both sizes.
class ProgramsFile : public ::testing::TestWithParam<ProgramFacts> {};

TEST_P(ProgramsFile, CarriesItsVersionAndIcon)
{
    const ProgramFacts& program = GetParam();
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
    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(IDI_PROGRAM), MAKEINTRESOURCEA(14));  // group icon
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
        HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(IDI_PROGRAM), IMAGE_ICON, side, side, 0));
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

INSTANTIATE_TEST_SUITE_P(Each, ProgramsFile, ::testing::ValuesIn(EachProgramFacts()), ProgramName);

} // namespace
