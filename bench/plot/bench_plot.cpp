// bench_plot - the time of one paint of the plot, for one trace and for three.
//
// Paints many times into a memory bitmap the size of a real plot frame and
// prints the mean and the worst time of one paint in microseconds, and their
// ratio to a budget of 1 ms (a run repaints after every block, so a paint
// must stay far below the time of a block).
//
//     bench_plot [paints]        (default 5000)
#include "dialog/WaveformPlot.h"
#include "frame/Gdi.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 430;
constexpr int kPoints = 100;  // per trace, as the three programs draw
constexpr int kHeight = 150;
constexpr double kBudgetMicroseconds = 1000.0;

struct Figures {
    double mean, worst;
};

Figures Measure(HDC dc, const PlotAppearance& look, const std::vector<float>& block, int paints)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    const RECT client{0, 0, kWidth, kHeight};
    double total = 0.0, worst = 0.0;
    for (int i = 0; i < paints; ++i) {
        QueryPerformanceCounter(&start);
        DrawWaveformPlot(dc, client, look, block.data(), look.traceCount * kPoints);
        GdiFlush();
        QueryPerformanceCounter(&end);
        const double us = 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) /
                          static_cast<double>(frequency.QuadPart);
        total += us;
        if (us > worst)
            worst = us;
    }
    return {total / paints, worst};
}

} // namespace

int main(int argc, char** argv)
{
    const int paints = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (paints <= 0) {
        std::fprintf(stderr, "usage: bench_plot [paints]  (a positive number)\n");
        return 2;
    }

    CMemoryBitmap bitmap(kWidth, kHeight);
    const HDC dc = bitmap.Handle();
    if (dc == nullptr) {
        std::fprintf(stderr, "bench_plot: cannot create the memory bitmap\n");
        return 1;
    }

    // A busy block: a full-scale sine on every trace, so each line crosses
    // many rows, as a live signal does.
    std::vector<float> block(3 * kPoints);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(9.5 * std::sin(0.19 * static_cast<double>(i)));

    const PlotAppearance single{RGB(0, 255, 0), 1, {RGB(255, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0)}};
    const PlotAppearance scan{RGB(255, 255, 0), 3, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}};

    Measure(dc, scan, block, paints / 10 + 1);  // warm up
    std::printf("plot paint into a %d x %d memory bitmap, %d paints each, budget %.0f us\n", kWidth, kHeight,
                paints, kBudgetMicroseconds);
    std::printf("%-8s %12s %12s %14s %14s\n", "traces", "mean (us)", "worst (us)", "mean/budget", "worst/budget");
    for (const PlotAppearance* look : {&single, &scan}) {
        const Figures f = Measure(dc, *look, block, paints);
        std::printf("%-8d %12.1f %12.1f %14.3f %14.3f\n", look->traceCount, f.mean, f.worst,
                    f.mean / kBudgetMicroseconds, f.worst / kBudgetMicroseconds);
    }
    return 0;
}
