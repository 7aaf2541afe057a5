// bench_plot - the time of one paint of each windowed program's plot, its
// box, traces and colours as the program facts give them.
//
// Paints many times into a memory bitmap the size of a real plot frame and
// prints the mean and the worst time of one paint in microseconds, and their
// ratio to a budget of 1 ms (a run repaints after every block, so a paint
// must stay far below the time of a block).
//
//     bench_plot [paints] [program]     (default 5000, every windowed program)
#include "bench/support/BenchPrograms.h"
#include "dialog/WaveformPlot.h"
#include "frame/Gdi.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 430;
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
        DrawWaveformPlot(dc, client, look, block.data(), static_cast<int>(block.size()));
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
        std::fprintf(stderr, "usage: bench_plot [paints] [program]  (a positive number of paints)\n");
        return 2;
    }
    std::vector<const ProgramFacts*> programs;
    if (!BenchPrograms("bench_plot", argc > 2 ? argv[2] : "", programs))
        return 2;

    CMemoryBitmap bitmap(kWidth, kHeight);
    const HDC dc = bitmap.Handle();
    if (dc == nullptr) {
        std::fprintf(stderr, "bench_plot: cannot create the memory bitmap\n");
        return 1;
    }

    std::printf("plot paint into a %d x %d memory bitmap, %d paints each, budget %.0f us\n", kWidth, kHeight,
                paints, kBudgetMicroseconds);
    std::printf("%-8s %7s %12s %12s %14s %14s\n", "program", "traces", "mean (us)", "worst (us)", "mean/budget",
                "worst/budget");
    for (const ProgramFacts* program : programs) {
        const PlotAppearance look = PlotOf(*program);
        const std::vector<float> block = BusyBlock(*program);
        Measure(dc, look, block, paints / 10 + 1);  // warm up
        const Figures f = Measure(dc, look, block, paints);
        std::printf("%-8s %7d %12.1f %12.1f %14.3f %14.3f\n", program->name, look.traceCount, f.mean, f.worst,
                    f.mean / kBudgetMicroseconds, f.worst / kBudgetMicroseconds);
    }
    return 0;
}
