// Helpers shared by the simulator's tests: temporary files, the clock, and an
// engine whose board file and messages the test controls.
#pragma once

#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "simulator/Engine.h"

namespace simtest {

inline double NowSeconds()
{
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// A file name in the temporary folder, unique to this process.
inline std::string TempPath(const std::string& name)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "kestro-sim-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

inline void WriteWholeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// An engine on the default boards, or on the board file set with UseBoards().
struct Harness {
    std::string configPath;
    std::vector<std::string> messages;
    std::unique_ptr<kestro_sim::Engine> engine;

    Harness()
    {
        engine.reset(new kestro_sim::Engine(kestro_sim::Engine::Options{
            [this] { return configPath; },
            [this](const std::string& m) { messages.push_back(m); },
            {},
            {},
        }));
    }

    // Writes `text` as the board file that the next open loads.
    void UseBoards(const std::string& text, const std::string& name = "boards.txt")
    {
        configPath = TempPath(name);
        WriteWholeFile(configPath, text);
    }

    uint16_t Open()
    {
        uint16_t count = 0xABCD;
        status = engine->OpenDriver(&count);
        return count;
    }

    StatusCode status = 0;
};

// Starts `exe`, a program beside this test's own, with `arguments`.
inline bool StartBesideThis(const std::string& exe, const std::string& arguments, PROCESS_INFORMATION& process)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self);
    dir.resize(dir.find_last_of("\\/") + 1);
    std::string command = "\"" + dir + exe + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process) != FALSE;
}

}  // namespace simtest
