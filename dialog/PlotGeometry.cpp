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

// Round an intermediate result to double or to float precision. On i686 the
// x87 unit keeps every intermediate in 80 bits, so without a store through
// memory a result would depend on where the compiler keeps it: the step per
// point would be the exact quotient 1 / points rather than its float, and a
// product would be rounded twice from 80 bits instead of once from double.
// Every value the pixels depend on goes through these.
double AsDouble(double v)
{
    volatile double stored = v;
    return stored;
}

float AsFloat(float v)
{
    volatile float stored = v;
    return stored;
}

// The step per point as a fraction of the width: the float nearest to
// 1 / points (0.01f for 100 points, slightly below a hundredth).
float PointFraction(int points)
{
    return points < 1 ? 0.0f : AsFloat(1.0f / static_cast<float>(points));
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

PlotGeometryValues ComputePlotGeometry(const RECT& client, int points)
{
    const int32_t left = BoundedPlotCoordinate(client.left);
    const int32_t top = BoundedPlotCoordinate(client.top);
    const int32_t height = BoundedPlotCoordinate(client.bottom) - top;
    const int32_t width = BoundedPlotCoordinate(client.right) - left;

    PlotGeometryValues g;
    g.left = left;
    g.mid = top + height / 2;
    const double fraction = PointFraction(points);
    g.step = AsFloat(static_cast<float>(AsDouble(static_cast<double>(width) * fraction)));
    g.scale = AsFloat(static_cast<float>(AsDouble(static_cast<double>(height) * 0.05)));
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
