// PlotGeometry.cpp - the plot's arithmetic: from the plot box's rectangle to
// its geometry, and from a sample to its point. Plain C++ beside the drawing
// in WaveformPlot.cpp, so that it can be checked without the windowing
// platform.
#include "dialog/WaveformPlot.h"

#include <cmath>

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

} // namespace

LONG BoundedPlotCoordinate(LONG v)
{
    return v < -kCoordinateLimit ? -kCoordinateLimit : (v > kCoordinateLimit ? kCoordinateLimit : v);
}

PlotGeometryValues ComputePlotGeometry(const RECT& client)
{
    const int32_t left = BoundedPlotCoordinate(client.left);
    const int32_t top = BoundedPlotCoordinate(client.top);
    const int32_t height = BoundedPlotCoordinate(client.bottom) - top;
    const int32_t width = BoundedPlotCoordinate(client.right) - left;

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
