// WaveformPlot.cpp - the plot box: geometry, background, outline, zero line
// and traces, drawn through the scoped GDI objects of frame/Gdi.h.
#include "WaveformPlot.h"

#include "frame/Gdi.h"

#include <cmath>

PlotGeometryValues PlotGeometry;

namespace {

// Rectangle coordinates are held within +/-2^27, the coordinate space GDI
// draws in; inside that bound every integer below (width, height, mid, the
// x of every point) fits a 32-bit int. A plot frame's client rectangle is
// far smaller, so this never changes a real paint.
constexpr LONG kCoordinateLimit = 1L << 27;

// A sample's offset from the zero line is held within +/-2^20 pixels before
// it is truncated to an integer. A sample that is not a number counts as
// 0 V; an infinite or huge one lands 2^20 pixels beyond the zero line on its
// side, so its line leaves the box as steeply as the real value would and
// the part that GDI clips away never reaches its integer limits. Every
// sample a board can deliver stays far inside the bound (a 150-pixel-high
// box would need more than 100,000 V), so ordinary samples land exactly
// where the plain truncation puts them.
constexpr double kOffsetLimit = 1048576.0;

LONG Bounded(LONG v)
{
    return v < -kCoordinateLimit ? -kCoordinateLimit : (v > kCoordinateLimit ? kCoordinateLimit : v);
}

// Rounds an intermediate result to double precision. On i686 the x87 unit
// keeps products in 80 bits; going through memory makes the later rounding
// to float start from the double product, as the plot's arithmetic is defined.
double AsDouble(double v)
{
    volatile double stored = v;
    return stored;
}

// Truncation toward zero of a product, with the bound above.
int32_t TruncateOffset(double product)
{
    if (std::isnan(product))
        return 0;
    if (product > kOffsetLimit)
        product = kOffsetLimit;
    else if (product < -kOffsetLimit)
        product = -kOffsetLimit;
    return static_cast<int32_t>(product);
}

constexpr COLORREF kBlack = RGB(0, 0, 0);

} // namespace

PlotGeometryValues ComputePlotGeometry(const RECT& client)
{
    const int32_t left = Bounded(client.left);
    const int32_t top = Bounded(client.top);
    const int32_t height = Bounded(client.bottom) - top;
    const int32_t width = Bounded(client.right) - left;

    PlotGeometryValues g;
    g.left = left;
    g.mid = top + height / 2;
    g.step = static_cast<float>(AsDouble(static_cast<double>(width) * static_cast<double>(0.01f)));
    g.scale = static_cast<float>(AsDouble(static_cast<double>(height) * 0.05));
    return g;
}

int32_t PlotPointX(const PlotGeometryValues& g, int k)
{
    return g.left + TruncateOffset(static_cast<double>(k) * static_cast<double>(g.step));
}

int32_t PlotPointY(const PlotGeometryValues& g, float volts)
{
    return g.mid - TruncateOffset(static_cast<double>(g.scale) * static_cast<double>(volts));
}

void DrawWaveformPlot(HDC dc, const RECT& client, const PlotAppearance& look,
                      const float* samples)
{
    PlotGeometry = ComputePlotGeometry(client);
    if (dc == nullptr)
        return;
    const PlotGeometryValues g = PlotGeometry;
    const int32_t left = g.left;
    const int32_t top = Bounded(client.top);
    const int32_t right = Bounded(client.right);
    const int32_t bottom = Bounded(client.bottom);

    // Objects before selections: the selections end first and put back the
    // context's own pen and brush, then the objects are deleted.
    CBrush background(look.background);
    CPen outline(PS_SOLID, 1, kBlack);
    SelectedObject brushSelection(dc, background.Handle());
    SelectedObject outlineSelection(dc, outline.Handle());

    Rectangle(dc, left, top, right, bottom);
    MoveToEx(dc, left, g.mid, nullptr);
    LineTo(dc, right, g.mid);

    if (samples == nullptr)
        return;
    const int stride = look.traceCount;
    const int traces = stride < 0 ? 0 : (stride > 3 ? 3 : stride);
    for (int c = 0; c < traces; ++c) {
        // Each trace pen replaces the outline pen for its own trace and is
        // deleted as soon as its trace is drawn. A trace whose pen cannot be
        // made is left out rather than drawn in the outline's black.
        CPen tracePen(PS_SOLID, 1, look.traceColour[c]);
        SelectedObject traceSelection(dc, tracePen.Handle());
        if (!traceSelection.Selected())
            continue;
        // One call draws the 99 lines from point 0 through point 99, each
        // by the LineTo rule (its end pixel left to the next line), and
        // leaves the current position at the last point, as 99 LineTo
        // calls would; it spares the platform 98 calls per trace.
        POINT points[kPointsPerTrace];
        points[0] = POINT{left, PlotPointY(g, samples[c])};
        for (int k = 1; k < kPointsPerTrace; ++k)
            points[k] = POINT{PlotPointX(g, k), PlotPointY(g, samples[k * stride + c])};
        MoveToEx(dc, points[0].x, points[0].y, nullptr);
        PolylineTo(dc, points + 1, kPointsPerTrace - 1);
    }
}
