// CallbackLateness.h - how late each callback started, and its fetch
// returned, against its block's due time, read from the driver's
// time-stamped trace: each callback line carries the block's due time and
// its own stamp, and the fetch made from the callback is the next fetch line.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// The value below which a share p of `v` lies (p = 0.5: the median).
inline double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[i == 0 ? 0 : i - 1];
}

struct Lateness {
    std::vector<double> callbackMs, fetchMs;  // stamp minus due, per block
};

inline Lateness ReadLateness(const char* path)
{
    Lateness l;
    FILE* f = std::fopen(path, "r");
    if (!f)
        return l;
    char line[512];
    double due = -1.0;
    while (std::fgets(line, sizeof line, f)) {
        double stamp = 0, d = 0;
        unsigned board = 0;
        unsigned long long block = 0;
        char text[400];
        if (std::sscanf(line, "%lf %399[^\n]", &stamp, text) != 2)
            continue;
        if (std::sscanf(text, "callback(%u) block=%llu due=%lf", &board, &block, &d) == 3) {
            l.callbackMs.push_back(stamp - d);
            due = d;
        } else if (due >= 0 && std::strncmp(text, "Qlem_GetAIBuffer(", 17) == 0) {
            l.fetchMs.push_back(stamp - due);
            due = -1.0;
        }
    }
    std::fclose(f);
    return l;
}
