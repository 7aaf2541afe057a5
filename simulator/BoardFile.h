// The board file: a text that replaces the default boards, sets the signals of
// channels and injects failures. See simulator/README.md for its statements.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/KestroOperations.h"
#include "simulator/Boards.h"

namespace kestro_sim {

// The driver's operations (driver/KestroOperations.h), for failure injection
// and call counting: Op::OpenDriver is Qlem_OpenDriver.
enum class Op {
#define KESTRO_OP_ENUMERATOR(name, ordinal, argumentBytes) name,
    KESTRO_OPERATIONS(KESTRO_OP_ENUMERATOR)
#undef KESTRO_OP_ENUMERATOR
};
#define KESTRO_OP_ONE(name, ordinal, argumentBytes) +1
constexpr int kOpCount = 0 KESTRO_OPERATIONS(KESTRO_OP_ONE);
#undef KESTRO_OP_ONE
// The operation's full name, "Qlem_OpenDriver"; the board file's `fail`
// lines name operations so.
const char* OpName(Op op);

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

// Reads the whole file at `path` into `text`. false when it cannot be read;
// a file beyond 16 MB is no board file or recording and cannot be read either.
using FileReader = std::function<bool(const std::string& path, std::string& text)>;
bool ReadTextFile(const std::string& path, std::string& text);

// Parses the text of a board file; `fileName` names it in the error, and its
// folder is where the paths of recordings are taken from. Recordings are
// read with `readFile` (each file once), or with ReadTextFile.
ParseResult ParseBoardFile(const std::string& text, const std::string& fileName, const FileReader& readFile);
ParseResult ParseBoardFile(const std::string& text, const std::string& fileName);

// A recording's path as a board file names it, taken relative to the folder
// of the board file `boardFile` unless it is absolute.
std::string RecordingPath(const std::string& boardFile, const std::string& path);

}  // namespace kestro_sim
