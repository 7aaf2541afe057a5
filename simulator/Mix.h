// Mix.h - a well-mixed 64-bit hash (the splitmix64 finaliser): every bit of
// the result depends on every bit of the key. The simulator draws its noise
// from it, the monkey its seeds.
#pragma once

#include <cstdint>

namespace kestro_sim {

inline uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace kestro_sim
