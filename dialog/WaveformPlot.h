// WaveformPlot.h - draws the plot box of an acquisition dialog: background,
// black outline, zero line, and the sample block as one trace or several
// interleaved traces. The same function paints the screen (through the plot
// frame's paint context) and any other device context, such as a memory
// bitmap in the tests.
#pragma once

#include "dialog/ChannelLimit.h"

#include <windows.h>

#include <cstdint>

// How one program's plot looks.
struct PlotAppearance {
    COLORREF background;
    int traceCount;                         // 1 to kMaxChannels; an interleaved scan's trace c reads
                                            // samples c, c + traceCount, c + 2 * traceCount, ...
    COLORREF traceColour[kMaxChannels];     // in drawing order
};

// The values of the last paint, recomputed at the start of every paint. The
// paint reads them only while it draws; the tests read them to see the
// geometry a paint used.
struct PlotGeometryValues {
    int32_t left;   // x of the box's left edge
    int32_t mid;    // y of the zero line
    float step;     // pixels from one sample to the next: the width over the points of a trace
    float scale;    // pixels per volt
};
extern PlotGeometryValues PlotGeometry;

// The geometry of a plot box over the rectangle client for traces of
// `points` points each, as each paint computes it, and where sample v(k)
// lands in it. Pure functions: the paint uses exactly these, so they can be
// checked without drawing. Fewer than one point gives a step of 0.
PlotGeometryValues ComputePlotGeometry(const RECT& client, int points);
int32_t PlotPointX(const PlotGeometryValues& g, int k);
int32_t PlotPointY(const PlotGeometryValues& g, float volts);

// A rectangle coordinate held within +/-2^27, as the geometry and the paint
// take the edges of the box.
LONG BoundedPlotCoordinate(LONG v);

// Paints into dc over the rectangle client (the plot frame's client area).
// samples holds `count` floats, in volts: count / look.traceCount points per
// trace, over the whole width.
void DrawWaveformPlot(HDC dc, const RECT& client, const PlotAppearance& look, const float* samples, int count);
