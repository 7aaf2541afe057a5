// TraceFile.h - reads the simulated driver's trace file back: one traced
// call per line, in the order the calls were made, each after its time
// stamp ("12.345 Qlem_StopAI(0) = 0", milliseconds since the file was opened).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// One line of the trace: its time stamp, and the text after it.
struct TraceEntry {
    double ms;         // milliseconds since the trace was opened; -1 when the line has no stamp
    std::string text;  // the traced call (or message) itself
};

// Splits a line into its stamp and its text. A line without a stamp (digits,
// a point, three digits, a space) keeps its whole text and gets -1, so a
// comparison of its text shows what is wrong.
inline TraceEntry ParseTraceLine(const std::string& line)
{
    const std::size_t space = line.find(' ');
    const std::size_t point = line.find('.');
    bool stamped = space != std::string::npos && point != std::string::npos && point > 0 && point + 4 == space;
    for (std::size_t i = 0; stamped && i < space; ++i)
        stamped = i == point || (line[i] >= '0' && line[i] <= '9');
    if (!stamped)
        return TraceEntry{-1.0, line};
    return TraceEntry{std::strtod(line.c_str(), nullptr), line.substr(space + 1)};
}

// The file's lines without their ends ("\r\n" or "\n"), split into stamp and
// text; none if the file does not exist yet.
inline std::vector<TraceEntry> ReadTraceEntries(const std::string& file)
{
    std::vector<TraceEntry> entries;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        entries.push_back(ParseTraceLine(line));
    }
    return entries;
}

// The texts of the file's lines, without their time stamps.
inline std::vector<std::string> ReadTraceLines(const std::string& file)
{
    std::vector<std::string> lines;
    for (TraceEntry& entry : ReadTraceEntries(file))
        lines.push_back(std::move(entry.text));
    return lines;
}
