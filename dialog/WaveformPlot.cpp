// WaveformPlot.cpp - the plot box: geometry, background, outline, zero line
// and traces, drawn through the scoped GDI objects of frame/Gdi.h.
#include "dialog/WaveformPlot.h"

#include "frame/Gdi.h"

#include <cmath>

PlotGeometryValues PlotGeometry;

namespace {

// The paint draws its box with the edges bounded as its geometry is.
LONG Bounded(LONG v)
{
    return BoundedPlotCoordinate(v);
}

constexpr COLORREF kBlack = RGB(0, 0, 0);

} // namespace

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
