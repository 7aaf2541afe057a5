// The board file: a text that replaces the default boards, sets the signals of
// channels and injects failures. See simulator/README.md for its statements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Boards.h"

namespace kestro_sim {

// The eleven operations, for failure injection and call counting.
enum class Op {
    OpenDriver, CloseDriver, GetCardInfo, SetAIEvent, PollAI, ConfigAI,
    StartAI, StartScanAI, GetAIBuffer, StopAI, ClearAIEvent,
};
constexpr int kOpCount = 11;
const char* opName(Op op);

// "Operation `op` returns `status` on its `call`th call (and every later
// call when `andLater`)."
struct FailRule {
    Op op;
    uint16_t status;
    uint32_t call;
    bool andLater;
};

struct SimConfig {
    std::vector<Board> boards;
    std::vector<FailRule> failures;
};

struct ParseResult {
    bool ok = false;
    SimConfig config;
    std::string error;  // when !ok: "<file>:<line>: <what is wrong>"
};

// Parses the text of a board file; `fileName` only names it in the error.
ParseResult parseBoardFile(const std::string& text, const std::string& fileName);

}  // namespace kestro_sim
