// SimulatorEnvironment.h - points the simulated driver at a board file and
// a trace file through this process's environment, for as long as the
// object lives. The driver reads both at every open, in this process and in
// any program this process starts meanwhile (a child inherits the
// environment as it stands at its start).
#pragma once

#include <windows.h>

#include <string>

class SimulatorEnvironment {
public:
    // boards: a board file's path, or empty for the driver's default boards.
    SimulatorEnvironment(const std::string& boards, const std::string& trace)
    {
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", boards.empty() ? nullptr : boards.c_str());
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", trace.c_str());
    }
    ~SimulatorEnvironment()
    {
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
    }
    SimulatorEnvironment(const SimulatorEnvironment&) = delete;
    SimulatorEnvironment& operator=(const SimulatorEnvironment&) = delete;
};
