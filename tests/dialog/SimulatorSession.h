// SimulatorSession.h - gives the simulated driver a board file and a trace
// file of the test's own, through the environment of this process, which
// the driver reads at every open.
#pragma once

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class SimulatorSession {
public:
    // boards: the board file's text; null uses the driver's default boards.
    explicit SimulatorSession(const char* boards, const char* tag = "dialog")
    {
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        const std::string stem = std::string(folder) + "kestro-" + tag + "-" +
                                 std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++Serial());
        m_boardFile = stem + "-boards.txt";
        m_traceFile = stem + "-trace.txt";
        DeleteFileA(m_traceFile.c_str());
        if (boards != nullptr) {
            std::ofstream(m_boardFile, std::ios::binary) << boards;
            SetEnvironmentVariableA("KESTRO_SIM_CONFIG", m_boardFile.c_str());
        } else {
            SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
        }
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", m_traceFile.c_str());
    }
    ~SimulatorSession()
    {
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
        DeleteFileA(m_boardFile.c_str());
        DeleteFileA(m_traceFile.c_str());
    }
    SimulatorSession(const SimulatorSession&) = delete;
    SimulatorSession& operator=(const SimulatorSession&) = delete;

    const std::string& TraceFile() const { return m_traceFile; }

    // The traced calls, one per line, in order.
    std::vector<std::string> Trace() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_traceFile);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // The traced operation names only ("Qlem_OpenDriver", ...), in order.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> names;
        for (const std::string& line : Trace())
            names.push_back(line.substr(0, line.find('(')));
        return names;
    }
    int Count(const std::string& operation) const
    {
        int n = 0;
        for (const std::string& name : Calls())
            n += name == operation;
        return n;
    }

private:
    static int& Serial()
    {
        static int serial = 0;
        return serial;
    }
    std::string m_boardFile;
    std::string m_traceFile;
};
