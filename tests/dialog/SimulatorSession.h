// SimulatorSession.h - gives the simulated driver a board file and a trace
// file of the test's own, through the environment of this process, which
// the driver reads at every open.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/SimulatorEnvironment.h"
#include "tests/support/TempFiles.h"
#include "tests/support/TraceFile.h"

class SimulatorSession {
public:
    // boards: the board file's text; null uses the driver's default boards.
    explicit SimulatorSession(const char* boards, const char* tag = "dialog")
    {
        const std::string stem = UniqueTempStem(tag);
        m_boardFile = stem + "-boards.txt";
        m_traceFile = stem + "-trace.txt";
        DeleteFileA(m_traceFile.c_str());
        if (boards != nullptr)
            WriteTextFile(m_boardFile, boards);
        m_environment.emplace(boards != nullptr ? m_boardFile : std::string(), m_traceFile);
    }
    ~SimulatorSession()
    {
        m_environment.reset();
        DeleteFileA(m_boardFile.c_str());
        DeleteFileA(m_traceFile.c_str());
    }
    SimulatorSession(const SimulatorSession&) = delete;
    SimulatorSession& operator=(const SimulatorSession&) = delete;

    const std::string& TraceFile() const { return m_traceFile; }

    // The traced calls, one per line, in order.
    std::vector<std::string> Trace() const { return ReadTraceLines(m_traceFile); }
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
    std::string m_boardFile;
    std::string m_traceFile;
    std::optional<SimulatorEnvironment> m_environment;
};
