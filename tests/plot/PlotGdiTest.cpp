// The scoped GDI objects, and what a paint leaves behind in the process and
// in the device context it drew into.
#include "tests/plot/PlotCanvas.h"
#include "tests/plot/PlotLooks.h"
#include "frame/Gdi.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PlotGdi, WrappersDeleteTheirObjectsAndRestoreSelections)
{
    PlotCanvas canvas(8, 8);
    ASSERT_TRUE(canvas.Ready());
    HDC dc = canvas.Dc();
    const HGDIOBJ ownPen = GetCurrentObject(dc, OBJ_PEN);
    const HGDIOBJ ownBrush = GetCurrentObject(dc, OBJ_BRUSH);

    HPEN outer = nullptr, inner = nullptr;
    HBRUSH brushHandle = nullptr;
    {
        CPen first(PS_SOLID, 1, RGB(1, 2, 3));
        CPen second(PS_SOLID, 1, RGB(4, 5, 6));
        CBrush brush(RGB(7, 8, 9));
        outer = first.Handle();
        inner = second.Handle();
        brushHandle = brush.Handle();
        ASSERT_EQ(GetObjectType(outer), static_cast<DWORD>(OBJ_PEN));
        ASSERT_EQ(GetObjectType(brushHandle), static_cast<DWORD>(OBJ_BRUSH));

        SelectedObject brushSelection(dc, brush.Handle());
        SelectedObject firstSelection(dc, first.Handle());
        EXPECT_TRUE(firstSelection.Selected());
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), outer);
        {
            SelectedObject secondSelection(dc, second.Handle());
            EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), inner);
        }
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), outer);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brushHandle);

        // Nothing to select, or nowhere to select it: nothing changes.
        SelectedObject none(dc, nullptr);
        SelectedObject nowhere(nullptr, second.Handle());
        EXPECT_FALSE(none.Selected());
        EXPECT_FALSE(nowhere.Selected());
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), outer);
    }
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), ownPen);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), ownBrush);
    // Deleted: the handles no longer name any object.
    EXPECT_EQ(GetObjectType(outer), 0u);
    EXPECT_EQ(GetObjectType(inner), 0u);
    EXPECT_EQ(GetObjectType(brushHandle), 0u);
}

// The memory bitmap's pixels are the ones GDI draws, row 0 at the top, and
// a pixel written through them is the one GDI reads; its bitmap is selected
// while it lives, and bitmap and context are gone after it.
TEST(PlotGdi, MemoryBitmapIsTopDownAndDeletesItsObjects)
{
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    {
        CMemoryBitmap memory(5, 3);
        dc = memory.Handle();
        bitmap = memory.Bitmap();
        ASSERT_NE(dc, nullptr);
        ASSERT_NE(memory.Pixels(), nullptr);
        EXPECT_EQ(memory.Width(), 5);
        EXPECT_EQ(memory.Height(), 3);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);

        SetPixel(dc, 4, 0, RGB(1, 2, 3));
        SetPixel(dc, 0, 2, RGB(4, 5, 6));
        EXPECT_EQ(memory.Pixels()[4] & 0xFFFFFF, 0x010203u);      // top row, last column
        EXPECT_EQ(memory.Pixels()[2 * 5] & 0xFFFFFF, 0x040506u);  // bottom row, first column
        memory.Pixels()[1 * 5 + 2] = 0x00ABCDEF;
        EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0xAB, 0xCD, 0xEF));
    }
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    EXPECT_EQ(GetObjectType(dc), 0u);
}

struct RefusedSize {
    const char* what;
    int width, height;
};

const RefusedSize kRefusedSizes[] = {
    {"no columns", 0, 3},
    {"no rows", 3, 0},
    {"negative width", -1, 5},
    {"negative height", 5, -1},
    {"more bytes than a 32-bit count holds", 65536, 65536},
};

class PlotGdiRefusedSize : public ::testing::TestWithParam<RefusedSize> {};

// A size that cannot be made gives a bitmap with no context and no pixels,
// so nothing can be drawn into or read from it.
TEST_P(PlotGdiRefusedSize, MemoryBitmapHasNoContextAndNoPixels)
{
    const CMemoryBitmap memory(GetParam().width, GetParam().height);
    EXPECT_EQ(memory.Handle(), nullptr);
    EXPECT_EQ(memory.Bitmap(), nullptr);
    EXPECT_EQ(memory.Pixels(), nullptr);
    EXPECT_EQ(memory.Width(), 0);
    EXPECT_EQ(memory.Height(), 0);
}

INSTANTIATE_TEST_SUITE_P(Each, PlotGdiRefusedSize, ::testing::ValuesIn(kRefusedSizes), NameFromWhat());

TEST(PlotGdi, PaintGivesBackTheContextsOwnPenAndBrush)
{
    PlotCanvas canvas(400, 150);
    ASSERT_TRUE(canvas.Ready());
    HDC dc = canvas.Dc();
    const HGDIOBJ ownPen = GetCurrentObject(dc, OBJ_PEN);
    const HGDIOBJ ownBrush = GetCurrentObject(dc, OBJ_BRUSH);
    const std::vector<float> block(3 * kPoints, 0.5f);
    for (const PlotAppearance* look : {&kSingleLook, &kScanLook}) {
        DrawWaveformPlot(dc, canvas.Client(), *look, block.data(), look->traceCount * kPoints);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), ownPen);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), ownBrush);
    }
}

// If a paint leaked even one object, this many paints would fill the
// process's GDI handle table (65,536 entries, about 65,480 free for pens):
// object creation would then fail and the last paint would lose its traces.
// GetGuiResources reports the count directly where it works (it gives 0
// under Wine), so it is compared too when it reports anything.
TEST(PlotGdi, LongSeriesOfPaintsLeavesNoObjectBehind)
{
    constexpr int kPaints = 70000;
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    PlotCanvas canvas(40, 20);
    ASSERT_TRUE(canvas.Ready());
    const std::vector<float> block(3 * kPoints, 1.0f);
    for (const PlotAppearance* look : {&kSingleLook, &kScanLook})
        for (int i = 0; i < kPaints; ++i)
            DrawWaveformPlot(canvas.Dc(), canvas.Client(), *look, block.data(), look->traceCount * kPoints);
    const DWORD after = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (before != 0) {
        EXPECT_EQ(after, before);
    }

    HPEN probe = CreatePen(PS_SOLID, 1, kRed);
    EXPECT_NE(probe, nullptr);
    if (probe != nullptr) {
        DeleteObject(probe);
    }

    // The paint after them still has its pens and its brush.
    const std::vector<float> zeros(3 * kPoints, 0.0f);
    DrawWaveformPlot(canvas.Dc(), canvas.Client(), kScanLook, zeros.data(), 3 * kPoints);
    EXPECT_EQ(canvas.At(20, 10), kBlue);
    EXPECT_EQ(canvas.At(20, 5), kYellow);
}

// A window that paints the plot over its whole client area.
LRESULT CALLBACK PlotWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        static const std::vector<float> block(kPoints, 2.0f);
        CPaintDC paint(window);
        RECT client;
        GetClientRect(window, &client);
        DrawWaveformPlot(paint.Handle(), client, kSingleLook, block.data(), kPoints);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(PlotGdi, PaintContextDrawsIntoAWindowAndEndsItsPaintCycle)
{
    // Without a window there is no paint cycle and nothing to draw into.
    {
        CPaintDC nothing(nullptr);
        EXPECT_EQ(nothing.Handle(), nullptr);
        DrawWaveformPlot(nothing.Handle(), RECT{0, 0, 400, 150}, kSingleLook, nullptr, kPoints);
    }

    WNDCLASSW wc{};
    wc.lpfnWndProc = PlotWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PlotTestWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"plot", WS_POPUP | WS_VISIBLE, 10, 10, 400, 150,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr)
        GTEST_SKIP() << "no display to open a window on";

    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    // The paint cycle ended: nothing is left to repaint.
    RECT pending;
    EXPECT_FALSE(GetUpdateRect(window, &pending, FALSE));

    HDC screen = GetDC(window);
    EXPECT_EQ(GetPixel(screen, 40, 60), kRed);      // 2 V on every point
    EXPECT_EQ(GetPixel(screen, 200, 75), kBlack);   // zero line
    EXPECT_EQ(GetPixel(screen, 200, 100), kGreen);
    ReleaseDC(window, screen);
    DestroyWindow(window);
}

} // namespace
