// TimelineEvents.h - the timeline's events (Trace Event Format, the JSON
// array form, one event per line) formatted from a run's records.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/TimelineRecord.h"

namespace kestro_sim {

class TimelineEvents {
public:
    // The array's start, the names of the process and its main thread, and
    // the origin's date and time (UTC).
    // Times count from `origin` (ticks).
    void Begin(int64_t origin, const std::string& program, DWORD mainTid);
    // The events of one record, whose pool data is in `batch`.
    void Add(const TimelineRecord& record, const TimelineBatch& batch);

    // A stretch of the run whose records did not reach one of the files:
    // `role` ("timeline" or "tap") at `path`, for the system's `reason`,
    // from the record at `from` to the one at `to` (ticks), `bytes` of text.
    void WriteLost(const char* role, const std::string& path, const std::string& reason, int64_t from, int64_t to,
                   uint64_t bytes);

    // The text formatted since it was last written and cleared.
    std::string& Text() { return m_text; }
    // The text reached the file (`whole`), or was lost: a thread first
    // named in a lost text is named again at its next event.
    void Written(bool whole);

    // How far it has formatted, to go back to when a record is formatted again.
    struct Mark {
        size_t text = 0, named = 0;
        uint64_t total = 0;
    };
    Mark Where() const { return Mark{m_text.size(), m_named.size(), m_total}; }
    // Back to `mark`; a text already shorter (written and cleared since) is
    // left as it is.
    void Restore(const Mark& mark);

private:
    bool Named(DWORD tid) const;
    void NameThread(DWORD tid, const std::string& name);  // once for each thread
    void AddCall(const TimelineRecord& r, const TimelineBatch& batch);
    std::string Stamp(int64_t ticks) const;  // microseconds since the origin, "12.345"

    int64_t m_origin = 0;
    std::string m_originUtc;  // ISO 8601, taken at the first Begin
    DWORD m_pid = 0;
    std::string m_text;
    std::vector<DWORD> m_named;  // the threads named so far
    size_t m_namedWritten = 0;   // of them, those whose names reached the file
    uint64_t m_total = 0;        // samples delivered so far
};

}  // namespace kestro_sim
