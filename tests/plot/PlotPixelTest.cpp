// The plot's arithmetic and the pixels it paints into a memory bitmap.
#include "tests/plot/PlotCanvas.h"
#include "tests/plot/PlotLooks.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kFar = 1 << 20;  // offset given to infinite and huge samples

struct GeometryCase {
    RECT client;
    int points;
    int32_t left, mid;
    float step, scale;
};

TEST(PlotGeometry, ComesFromTheRectangleWithFloatStepAndDoubleScale)
{
    const GeometryCase cases[] = {
        {{0, 0, 400, 150}, 100, 0, 75, 4.0f, 7.5f},
        {{0, 0, 400, 151}, 100, 0, 75, 4.0f, 7.55000019f},          // odd height: mid truncates
        // 430 x 0.01f rounds below 4.3; 144 x 0.05 rounds below 7.2. The
        // float constant 0.05f or a double 0.01 would give 4.3000002 and 7.2000003.
        {{0, 0, 430, 144}, 100, 0, 72, 4.29999971f, 7.19999981f},
        {{10, 20, 410, 171}, 100, 10, 95, 4.0f, 7.55000019f},        // offset rectangle
        {{0, 0, 0, 0}, 100, 0, 0, 0.0f, 0.0f},
        {{0, 0, 10, -151}, 100, 0, -75, 0.0999999940f, -7.55000019f}, // height / 2 truncates toward zero
        // More points share the same width.
        {{0, 0, 400, 150}, 200, 0, 75, 2.0f, 7.5f},
        // 430 x the float of 1/300 (0.00333333341): 1.43333340. The exact
        // quotient, as the x87 unit keeps it unless stored, would give 1.43333328.
        {{0, 0, 430, 144}, 300, 0, 72, 1.43333340f, 7.19999981f},
        {{0, 0, 400, 150}, 1, 0, 75, 400.0f, 7.5f},
        {{0, 0, 400, 150}, 0, 0, 75, 0.0f, 7.5f},                    // no points: no step
        {{0, 0, 400, 150}, -5, 0, 75, 0.0f, 7.5f},
    };
    for (const GeometryCase& c : cases) {
        const PlotGeometryValues g = ComputePlotGeometry(c.client, c.points);
        SCOPED_TRACE(std::to_string(c.client.right - c.client.left) + " x " +
                     std::to_string(c.client.bottom - c.client.top) + ", " + std::to_string(c.points) + " points");
        EXPECT_EQ(g.left, c.left);
        EXPECT_EQ(g.mid, c.mid);
        EXPECT_PRED_FORMAT2(SameFloat, g.step, c.step);
        EXPECT_PRED_FORMAT2(SameFloat, g.scale, c.scale);
    }

    // A rectangle beyond GDI's coordinate space is held inside it, so none of
    // the integer arithmetic overflows.
    const PlotGeometryValues huge = ComputePlotGeometry(RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, kPoints);
    EXPECT_EQ(huge.left, -(1 << 27));
    EXPECT_EQ(huge.mid, 0);
    EXPECT_GT(huge.step, 0.0f);
    EXPECT_LT(PlotPointX(huge, 99), INT_MAX / 2);
}

TEST(PlotGeometry, PointsTruncateTowardZeroAndBadSamplesHaveFixedPlaces)
{
    const PlotGeometryValues g = ComputePlotGeometry(RECT{0, 0, 400, 150}, kPoints);
    const std::pair<float, int32_t> ys[] = {
        {0.0f, 75}, {2.0f, 60}, {10.0f, 0}, {-10.0f, 150},
        {-1.1f, 83},                 // -8.25000018 truncates to -8
        {0.1f, 75}, {-0.1f, 75},     // +-0.75 truncates to 0, not down to -1
        {-0.14f, 76},
        {FLT_TRUE_MIN, 75},
        {kNaN, 75}, {-kNaN, 75},     // not a number: 0 V
        {kInf, 75 - kFar}, {1e30f, 75 - kFar}, {FLT_MAX, 75 - kFar},
        {-kInf, 75 + kFar}, {-FLT_MAX, 75 + kFar},
        {139000.0f, 75 - 1042500},   // huge but inside the bound: exact
    };
    for (const auto& [volts, y] : ys)
        EXPECT_EQ(PlotPointY(g, volts), y) << "sample " << volts;

    EXPECT_EQ(PlotPointX(g, 1), 4);
    EXPECT_EQ(PlotPointX(g, 10), 40);
    EXPECT_EQ(PlotPointX(g, 99), 396);

    const PlotGeometryValues odd = ComputePlotGeometry(RECT{0, 0, 430, 144}, kPoints);
    EXPECT_EQ(PlotPointX(odd, 10), 42);  // 10 x 4.29999971 = 42.9999971
    EXPECT_EQ(PlotPointX(odd, 99), 425);
    EXPECT_EQ(PlotPointY(odd, 10.0f), 1);  // 7.19999981 x 10 = 71.9999981
}

// Every pixel of the region [x0, x1] x [y0, y1] has the colour, or (any) at
// least one of them has.
struct Region {
    int x0, y0, x1, y1;
    COLORREF colour;
    bool any = false;
};

struct PixelCase {
    const char* name;
    int width, height;
    const PlotAppearance* look;
    std::vector<std::pair<int, float>> samples;   // index into the block, volts; the rest are 0
    std::vector<Region> expect;
    std::vector<COLORREF> absent;                 // colours no pixel of the box may have
    int points = kPoints;                         // per trace
};

std::string Describe(COLORREF c)
{
    return "RGB(" + std::to_string(GetRValue(c)) + ", " + std::to_string(GetGValue(c)) + ", " +
           std::to_string(GetBValue(c)) + ")";
}

void CheckRegion(const PlotCanvas& canvas, const Region& r)
{
    bool found = false;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) {
            const COLORREF got = canvas.At(x, y);
            if (got == r.colour)
                found = true;
            else if (!r.any)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Describe(got) << ", expected "
                              << Describe(r.colour);
        }
    if (r.any && !found)
        ADD_FAILURE() << "no pixel of " << Describe(r.colour) << " in (" << r.x0 << ", " << r.y0 << ") - ("
                      << r.x1 << ", " << r.y1 << ")";
}

std::vector<float> ScanRamp()
{
    // Equal values on the three channels, rising and falling across the box.
    std::vector<float> block(3 * kPoints);
    for (int k = 0; k < kPoints; ++k)
        for (int c = 0; c < 3; ++c)
            block[3 * k + c] = (k % 20 - 10) * 0.9f;
    return block;
}

const PixelCase kPixelCases[] = {
    {"zeros: the trace covers the zero line up to its last point", 400, 150, &kSingleLook, {},
     {{0, 75, 395, 75, kRed}, {396, 75, 399, 75, kBlack},
      {1, 74, 398, 74, kGreen}, {1, 76, 398, 76, kGreen},
      {1, 1, 398, 73, kGreen}, {1, 77, 398, 148, kGreen},
      {0, 0, 399, 0, kBlack}, {0, 149, 399, 149, kBlack},
      {0, 0, 0, 74, kBlack}, {399, 0, 399, 149, kBlack}},
     {}},
    {"worked example: 2 V, -1.1 V, +10 V and clipped -10 V", 400, 150, &kSingleLook,
     {{10, 2.0f}, {50, -1.1f}, {20, 10.0f}, {30, -10.0f}},
     {{40, 60, 40, 60, kRed}, {40, 59, 40, 59, kGreen}, {40, 75, 40, 75, kBlack},
      {200, 83, 200, 83, kRed}, {200, 84, 200, 84, kGreen},
      {80, 0, 80, 0, kRed},
      {118, 149, 121, 149, kRed, true}},
     {}},
    {"first point drawn, last point left out", 400, 150, &kSingleLook, {{0, 2.0f}, {99, 2.0f}},
     {{0, 60, 0, 60, kRed}, {396, 60, 396, 60, kGreen}, {392, 75, 392, 75, kRed},
      {393, 61, 395, 74, kRed, true}, {397, 75, 399, 75, kBlack}},
     {}},
    {"odd height 151: zero line on row 75", 400, 151, &kSingleLook, {},
     {{0, 75, 395, 75, kRed}, {1, 74, 398, 74, kGreen}, {1, 76, 398, 76, kGreen},
      {0, 150, 399, 150, kBlack}},
     {}},
    {"430 x 144: +10 V at k = 10 on (42, 1)", 430, 144, &kSingleLook, {{10, 10.0f}},
     {{42, 1, 42, 1, kRed}, {42, 0, 42, 0, kBlack}, {43, 1, 43, 1, kGreen},
      {424, 72, 424, 72, kRed}, {425, 72, 429, 72, kBlack}},
     {}},
    // 200 points over the same width, step 2: point 100 lands on x = 200 and
    // the last one on 398, where 100 points would have drawn neither.
    {"200 points: the whole block over the whole width", 400, 150, &kSingleLook,
     {{100, 2.0f}, {199, 10.0f}},
     {{200, 60, 200, 60, kRed}, {199, 61, 199, 74, kRed, true}, {201, 61, 201, 74, kRed, true},
      {397, 1, 398, 40, kRed, true}, {396, 75, 396, 75, kRed}, {398, 75, 399, 75, kBlack}},
     {}, 200},
    {"scan: each trace starts at its own channel's first sample", 400, 150, &kScanLook,
     {{1, 2.0f}, {2, -2.0f}},  // k = 0: red 0 V, green +2 V, blue -2 V
     {{0, 75, 0, 75, kRed}, {0, 60, 0, 60, kGreen}, {0, 90, 0, 90, kBlue}},
     {}},
    {"bad samples: NaN on the zero line, infinite and huge beyond the box", 400, 150, &kSingleLook,
     {{10, kNaN}, {20, kInf}, {40, -kInf}, {60, 1e30f}, {80, -FLT_MAX}},
     {{36, 75, 44, 75, kRed},
      {76, 1, 76, 74, kRed}, {84, 1, 84, 74, kRed},
      {156, 76, 156, 148, kRed}, {164, 76, 164, 148, kRed},
      {236, 1, 236, 74, kRed}, {316, 76, 316, 148, kRed},
      {100, 1, 100, 74, kGreen}, {100, 76, 100, 148, kGreen}},
     {}},
};

class PlotPixelCase : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PlotPixelCase, PaintsTheBoxZeroLineAndTraces)
{
    const PixelCase& c = GetParam();
    PlotCanvas canvas(c.width, c.height);
    ASSERT_TRUE(canvas.Ready());
    std::vector<float> block(static_cast<std::size_t>(c.points * c.look->traceCount), 0.0f);
    for (const auto& [index, volts] : c.samples)
        block[index] = volts;
    DrawWaveformPlot(canvas.Dc(), canvas.Client(), *c.look, block.data(), static_cast<int>(block.size()));
    for (const Region& r : c.expect)
        CheckRegion(canvas, r);
    for (COLORREF colour : c.absent)
        EXPECT_EQ(canvas.Count(colour), 0) << Describe(colour);
    EXPECT_TRUE(canvas.MarginUntouched()) << "drawn outside the box";
}

INSTANTIATE_TEST_SUITE_P(Each, PlotPixelCase, ::testing::ValuesIn(kPixelCases),
                         [](const ::testing::TestParamInfo<PixelCase>& info) { return CaseName(info.param.name); });

TEST(PlotPixels, ScanDrawsThreeInterleavedTracesInOrder)
{
    PlotCanvas canvas(400, 150);
    ASSERT_TRUE(canvas.Ready());

    // Equal channels: blue, drawn last, covers red and green everywhere.
    std::vector<float> equal = ScanRamp();
    DrawWaveformPlot(canvas.Dc(), canvas.Client(), kScanLook, equal.data(), 3 * kPoints);
    EXPECT_EQ(canvas.Count(kRed), 0);
    EXPECT_EQ(canvas.Count(kGreen), 0);
    EXPECT_GT(canvas.Count(kBlue), 400);
    CheckRegion(canvas, {0, 142, 0, 142, kBlue});       // -9 V: 75 + T(67.5)
    EXPECT_TRUE(canvas.MarginUntouched());

    // One spike per channel: element 3k + c belongs to trace c.
    canvas.Reset();
    std::vector<float> spikes(3 * kPoints, 0.0f);
    spikes[3 * 10 + 1] = 2.0f;   // green, k = 10
    spikes[3 * 50 + 0] = -2.0f;  // red, k = 50
    spikes[3 * 80 + 2] = 5.0f;   // blue, k = 80
    DrawWaveformPlot(canvas.Dc(), canvas.Client(), kScanLook, spikes.data(), 3 * kPoints);
    CheckRegion(canvas, {40, 60, 40, 60, kGreen});
    CheckRegion(canvas, {200, 90, 200, 90, kRed});
    CheckRegion(canvas, {320, 38, 320, 38, kBlue});
    CheckRegion(canvas, {0, 75, 312, 75, kBlue});     // blue lies over the others on the zero line
    CheckRegion(canvas, {328, 75, 395, 75, kBlue});
    CheckRegion(canvas, {1, 1, 398, 30, kYellow});
}

TEST(PlotPixels, PaintWritesTheGeometryEvenWithoutADeviceContext)
{
    const std::vector<float> block(kPoints, 1.0f);
    DrawWaveformPlot(nullptr, RECT{0, 0, 430, 144}, kSingleLook, block.data(), kPoints);
    EXPECT_EQ(PlotGeometry.mid, 72);
    EXPECT_PRED_FORMAT2(SameFloat, PlotGeometry.step, 4.29999971f);
    // The points per trace are the block's floats over the traces.
    DrawWaveformPlot(nullptr, RECT{0, 0, 400, 150}, kScanLook, nullptr, 3 * 200);
    EXPECT_PRED_FORMAT2(SameFloat, PlotGeometry.step, 2.0f);

    // Without samples the box and the zero line are still drawn.
    PlotCanvas canvas(400, 150);
    ASSERT_TRUE(canvas.Ready());
    DrawWaveformPlot(canvas.Dc(), canvas.Client(), kSingleLook, nullptr, kPoints);
    CheckRegion(canvas, {0, 75, 399, 75, kBlack});
    EXPECT_EQ(canvas.Count(kRed), 0);
}

} // namespace
