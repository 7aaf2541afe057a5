// CounterBoard.h - the soaks' simulated board, and reading its samples back.
//
// The board runs at the fastest default board's rate (250000 Hz) with 20-bit
// samples and a counter on each of its channels (simulator/README.md), so
// sample j of an acquisition reads as converter code j mod 2^20 whichever
// channels a run chose: a block is right when it holds exactly the codes
// that follow the last one. A benchmark fills its buffer with kNoBlock after
// checking it, so that a block which no fetch delivered shows as such.
#pragma once

#include <windows.h>

#include <cmath>
#include <string>

#include "tests/support/TempFiles.h"

constexpr int kCounterBits = 20;
constexpr int kCounterChannels = 16;
constexpr const char* kCounterBoardName = "Soak Counter";
constexpr long kCounterBoardHz = 250000;  // its maximum rate, all channels together
constexpr float kNoBlock = 99.0f;         // far outside every input range: never a sample

// The converter code that a sample of the counter board reads as in the
// range of configuration code 0 (+/-10 V), or -1 for a value off the
// converter's grid or outside the range.
inline long CounterCode(float volts)
{
    const double step = 20.0 / std::ldexp(1.0, kCounterBits);
    const double k = (static_cast<double>(volts) + 10.0) / step;
    const double code = std::floor(k + 0.5);
    if (!(code >= 0.0 && code < std::ldexp(1.0, kCounterBits)) || std::fabs(k - code) > 0.25)
        return -1;
    return static_cast<long>(code);
}

// The board's maximum rate as a rate text, as a user types it.
inline std::string CounterBoardRateText()
{
    return std::to_string(kCounterBoardHz);
}

// The counter board as this process's only board: its board file written,
// the simulated driver pointed at it and its trace file turned off, from
// construction (before the driver is opened) to destruction, which removes
// the file.
class CounterBoardFile {
public:
    explicit CounterBoardFile(const std::string& tag) : m_path(UniqueTempStem(tag) + "-boards.txt")
    {
        std::string text = "# A soak's board: the fastest default board's rate, a counter on every channel.\n";
        text += std::string("board \"") + kCounterBoardName + "\" channels=" + std::to_string(kCounterChannels) +
                " bits=" + std::to_string(kCounterBits) + " maxrate=" + CounterBoardRateText() + "\n";
        for (int channel = 0; channel < kCounterChannels; ++channel)
            text += "signal board=0 channel=" + std::to_string(channel) + " wave=counter\n";
        WriteTextFile(m_path, text);
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", m_path.c_str());
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
    }
    ~CounterBoardFile()
    {
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
        DeleteFileA(m_path.c_str());
    }
    CounterBoardFile(const CounterBoardFile&) = delete;
    CounterBoardFile& operator=(const CounterBoardFile&) = delete;

private:
    std::string m_path;
};
