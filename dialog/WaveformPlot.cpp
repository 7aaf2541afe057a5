// WaveformPlot.cpp - the plot box: geometry, background, outline, zero line
// and traces, drawn through the scoped GDI objects of frame/Gdi.h.
#include "dialog/WaveformPlot.h"

#include "frame/Gdi.h"

#include <cstddef>

PlotGeometryValues PlotGeometry;

namespace {

// The paint draws its box with the edges bounded as its geometry is.
LONG Bounded(LONG v)
{
    return BoundedPlotCoordinate(v);
}

constexpr COLORREF kBlack = RGB(0, 0, 0);

// Points handed to the platform per call: a trace of any length is drawn
// from a buffer of fixed size on the stack.
constexpr int kPointsPerCall = 128;

// One trace of `points` points, point k from samples[k * stride], joined by
// points - 1 lines with the selected pen. Each line follows the LineTo rule
// (its end pixel left to the next line), and the current position ends at
// the last point, as points - 1 LineTo calls would; one PolylineTo per
// kPointsPerCall points spares the platform almost all of those calls.
void DrawTrace(HDC dc, const PlotGeometryValues& g, const float* samples, int stride, int points)
{
    MoveToEx(dc, PlotPointX(g, 0), PlotPointY(g, samples[0]), nullptr);
    POINT batch[kPointsPerCall];
    int k = 1;
    while (k < points) {
        int n = 0;
        for (; n < kPointsPerCall && k < points; ++n, ++k)
            batch[n] = POINT{PlotPointX(g, k), PlotPointY(g, samples[static_cast<std::ptrdiff_t>(k) * stride])};
        PolylineTo(dc, batch, static_cast<DWORD>(n));
    }
}

} // namespace

void DrawWaveformPlot(HDC dc, const RECT& client, const PlotAppearance& look, const float* samples, int count)
{
    const int stride = look.traceCount;
    // A trace count beyond the colours held draws only the traces that have one.
    constexpr int kMostTraces = static_cast<int>(kMaxChannels);
    const int traces = stride < 0 ? 0 : (stride > kMostTraces ? kMostTraces : stride);
    const int points = traces == 0 || count < 0 ? 0 : count / traces;
    PlotGeometry = ComputePlotGeometry(client, points);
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

    if (samples == nullptr || points < 1)
        return;
    for (int c = 0; c < traces; ++c) {
        // Each trace pen replaces the outline pen for its own trace and is
        // deleted as soon as its trace is drawn. A trace whose pen cannot be
        // made is left out rather than drawn in the outline's black.
        CPen tracePen(PS_SOLID, 1, look.traceColour[c]);
        SelectedObject traceSelection(dc, tracePen.Handle());
        if (!traceSelection.Selected())
            continue;
        DrawTrace(dc, g, samples + c, stride, points);
    }
}
