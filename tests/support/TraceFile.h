// TraceFile.h - reads the simulated driver's trace file back: one traced
// call per line, in the order the calls were made.
#pragma once

#include <fstream>
#include <string>
#include <vector>

// The file's lines without their ends ("\r\n" or "\n"); none if the file
// does not exist yet.
inline std::vector<std::string> ReadTraceLines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
