// Fuzz target: the plot's arithmetic from a rectangle and samples to
// coordinates. The input is a rectangle (four 32-bit integers) and any
// number of samples (32-bit floats, every bit pattern: NaN, infinities,
// huge and denormal values). Every result equals a plain computation of the
// documented rule, and stays within the documented bounds: edges within
// +/-2^27, a point's offset from the left edge or the zero line within
// +/-2^20, a NaN sample on the zero line.
#include "dialog/WaveformPlot.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int64_t kEdgeLimit = int64_t{1} << 27;
constexpr int64_t kOffsetLimit = int64_t{1} << 20;

int64_t Clamp(int64_t v, int64_t limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The offset of a product from its origin: NaN is 0, beyond the bound is
// the bound, else the product truncated toward zero.
int64_t Offset(double product)
{
    if (product != product)
        return 0;
    if (product >= static_cast<double>(kOffsetLimit))
        return kOffsetLimit;
    if (product <= -static_cast<double>(kOffsetLimit))
        return -kOffsetLimit;
    return static_cast<int64_t>(std::trunc(product));
}

std::string Described(const RECT& r)
{
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
           ", " + std::to_string(r.bottom) + "}";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 4 * sizeof(LONG))
        return 0;
    RECT client;
    std::memcpy(&client.left, data, 4);
    std::memcpy(&client.top, data + 4, 4);
    std::memcpy(&client.right, data + 8, 4);
    std::memcpy(&client.bottom, data + 12, 4);
    const auto rect = [&] { return Described(client); };

    // Traces of a few lengths: one point, an odd count, and the programs' 100
    // and more; the step is the width times the float nearest to 1 / points.
    PlotGeometryValues g{};
    for (const int points : {1, 7, 100, 200}) {
        g = ComputePlotGeometry(client, points);
        const auto geometry = [&] { return rect() + " with " + std::to_string(points) + " points"; };
        const int64_t left = Clamp(client.left, kEdgeLimit);
        const int64_t top = Clamp(client.top, kEdgeLimit);
        const int64_t width = Clamp(client.right, kEdgeLimit) - left;
        const int64_t height = Clamp(client.bottom, kEdgeLimit) - top;
        volatile float fraction = 1.0f / static_cast<float>(points);
        Require(g.left == left, [&] { return "left of " + geometry(); });
        Require(g.mid == top + height / 2, [&] { return "mid of " + geometry(); });
        Require(SameFloat(g.step, static_cast<float>(static_cast<double>(width) * static_cast<double>(fraction))),
                [&] { return "step of " + geometry(); });
        Require(SameFloat(g.scale, static_cast<float>(static_cast<double>(height) * 0.05)),
                [&] { return "scale of " + geometry(); });

        for (int k = 0; k < points; ++k) {
            const int32_t x = PlotPointX(g, k);
            Require(x == left + Offset(static_cast<double>(k) * static_cast<double>(g.step)),
                    [&] { return "x of point " + std::to_string(k) + " in " + geometry(); });
            Require(x - left >= -kOffsetLimit && x - left <= kOffsetLimit,
                    [&] { return "x beyond the bound in " + geometry(); });
        }
    }

    int32_t previousY = g.mid;
    float previous = 0.0f;
    for (std::size_t at = 16; at + sizeof(float) <= size; at += sizeof(float)) {
        float volts;
        std::memcpy(&volts, data + at, sizeof volts);
        const int32_t y = PlotPointY(g, volts);
        const auto where = [&] { return "y of " + Shown(volts) + " V in " + rect(); };
        Require(y == g.mid - Offset(static_cast<double>(g.scale) * static_cast<double>(volts)), where);
        Require(g.mid - y >= -kOffsetLimit && g.mid - y <= kOffsetLimit,
                [&] { return where() + " beyond the bound"; });
        if (std::isnan(volts))
            Require(y == g.mid, [&] { return where() + ": NaN off the zero line"; });
        // With the box the right way up, a higher sample never lands lower.
        if (g.scale >= 0.0f && !std::isnan(volts) && !std::isnan(previous) && previous <= volts)
            Require(y <= previousY, [&] { return where() + " lands below a lower sample"; });
        previous = volts;
        previousY = y;
    }
    return 0;
}
