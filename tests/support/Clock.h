// Clock.h - the simulator's clock (the performance counter) in seconds, for
// the time between two points of a test or a benchmark; its zero means
// nothing. A time taken here compares with the simulator's own due times.
#pragma once

#include "simulator/Clock.h"

inline double Seconds()
{
    return kestro_sim::TicksToSeconds(kestro_sim::ClockTicks());
}
