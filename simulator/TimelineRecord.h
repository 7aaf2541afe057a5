// TimelineRecord.h - one thing that happened in a run, as the timeline's
// callers queue it, and the batch of them that the writer formats.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/Kestro.h"
#include "simulator/Boards.h"
#include "simulator/Trace.h"

namespace kestro_sim {

// Fixed in size: its samples, lists and texts are in the batch's pools.
struct TimelineRecord {
    enum Kind : uint8_t { kCall, kDelivery, kCallbackBegins, kCallback, kFiniteDue, kProblem, kClosed, kDropped };
    struct Arg {
        const char* name;
        CallArg::Kind kind;
        uint64_t value;
        float rate;
        bool hasList;
        uint32_t listAt;  // in words
        uint32_t listCount;
    };
    Kind kind = kCall;
    DWORD tid = 0;
    int64_t began = 0;  // ticks
    int64_t ended = 0;  // ticks: the record's time
    const char* name = nullptr;
    uint16_t status = 0;
    uint16_t board = 0;
    uint8_t argCount = 0;
    Arg args[6] = {};
    uint8_t modelLength = 0;
    bool hasModel = false;
    char model[kModelNameSize] = {};
    uint8_t bits = 0;  // kCall of Qlem_GetCardInfo: the board's resolution (0: none)
    uint64_t block = 0;  // kCallback; kDropped: the records dropped
    int64_t dueTicks = 0;
    double offset = 0.0;  // kDelivery: seconds from the origin to the signals' origin
    uint32_t count = 0;   // kDelivery; kDropped: the samples of the deliveries dropped
    uint32_t samplesAt = 0;
    uint64_t first = 0;
    double t0 = 0.0;
    double secondsPerSample = 0.0;
    uint32_t entries = 0;
    uint32_t channelsAt = 0;  // in words
    uint32_t messageAt = 0;   // kProblem: in texts
    uint32_t boardsAt = 0;    // kClosed: in boardSets
};

struct TimelineBatch {
    std::vector<TimelineRecord> records;
    std::vector<float> samples;
    std::vector<uint16_t> words;
    std::vector<std::string> texts;
    std::vector<std::vector<Board>> boardSets;

    void Clear()
    {
        records.clear();
        samples.clear();
        words.clear();
        texts.clear();
        boardSets.clear();
    }
};

}  // namespace kestro_sim
