// Helpers shared by the simulator's tests: temporary files, the clock, and an
// engine whose board file and messages the test controls.
#pragma once

#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"

namespace simtest {

inline double nowSeconds() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return (double)c.QuadPart / (double)f.QuadPart;
}

// A file name in the temporary folder, unique to this process.
inline std::string tempPath(const std::string& name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "kestro-sim-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// An engine on the default boards, or on the board file set with useBoards().
struct Harness {
    std::string configPath;
    std::vector<std::string> messages;
    std::unique_ptr<kestro_sim::Engine> engine;

    Harness() {
        engine.reset(new kestro_sim::Engine(kestro_sim::Engine::Options{
            [this] { return configPath; },
            [this](const std::string& m) { messages.push_back(m); },
            {},
            {},
        }));
    }

    // Writes `text` as the board file that the next open loads.
    void useBoards(const std::string& text, const std::string& name = "boards.txt") {
        configPath = tempPath(name);
        writeFile(configPath, text);
    }

    uint16_t open() {
        uint16_t count = 0xABCD;
        status = engine->openDriver(&count);
        return count;
    }

    StatusCode status = 0;
};

}  // namespace simtest
