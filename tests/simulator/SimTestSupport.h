// SimTestSupport.h - an engine of the simulator's tests' own, whose board
// file and messages the test controls.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "simulator/Engine.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TempFiles.h"

namespace simtest {

// An engine on the default boards, or on the board file set with UseBoards().
struct Harness {
    TempFilesMade files;  // the board files written, deleted at the end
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
        configPath = files.Add(UniqueTempStem("sim") + "-" + name);
        WriteTextFile(configPath, text);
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
    DWORD error = 0;
    return StartProcess("\"" + ProgramFolder() + "\\" + exe + "\" " + arguments, nullptr, process, error);
}

}  // namespace simtest
