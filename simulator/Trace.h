// The trace: one line per driver call, "Name(arg, arg, ...) = status",
// after a time stamp in milliseconds since the file was opened
// ("12.345 Name(...) = status"), appended to a file and flushed at once.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestro_sim {

// The text of a list longer than a scan may be: the driver does not read it.
constexpr const char* kUnreadList = "[...]";

// Argument texts.
std::string TraceInt(uint64_t value);
std::string TracePtr(const void* p);  // "ptr" or "null"
std::string TraceRate(float rate);    // %g
std::string TraceList(const uint16_t* list,
                      unsigned count);  // "[a,b,c]", "null"; kUnreadList when count is over the scan limit
std::string TraceLine(const char* name, const std::vector<std::string>& args, uint16_t status);

// One argument of a call, named as in driver/Kestro.h: the trace shows its
// text (TraceText), the timeline its value.
struct CallArg {
    enum Kind { kInt, kPtr, kRate, kList };
    const char* name;
    Kind kind;
    uint64_t value;        // kInt; kPtr and kList: 1 for a pointer, 0 for null
    float rate;            // kRate
    const uint16_t* list;  // kList, may be null
    unsigned count;        // kList
};
CallArg IntArg(const char* name, uint64_t value);
CallArg PtrArg(const char* name, const void* p);
CallArg RateArg(const char* name, float rate);
CallArg ListArg(const char* name, const uint16_t* list, unsigned count);
std::string TraceText(const CallArg& arg);

class TraceFile {
public:
    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Follows a new path (empty: no trace); the file is opened at the next write.
    void SetPath(const std::string& path);
    // Appends the time stamp, the text and a line break in one write.
    void Write(const std::string& line);
    // Appends "callback(board) block=k due=ms": the driver is about to call
    // the callback of block k, which was complete at `dueTicks` (in the time
    // of the stamps). Formatted on the stack: the driver's thread allocates
    // nothing for it.
    void WriteCallback(uint16_t board, uint64_t block, int64_t dueTicks);

private:
    SRWLOCK m_lock = SRWLOCK_INIT;  // not a runtime mutex: the driver's thread writes here before each callback
    std::string m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int64_t m_openTicks = 0;  // when m_file was opened: the origin of the time stamps
    bool m_failed = false;    // the file could not be opened: stay quiet until the path changes
    bool m_said = false;      // a failure of this path was said to the user
    std::string m_rest;       // the end of a line that a failed write cut short

    bool OpenLocked();                                   // m_lock held; false: no trace
    void AppendLocked(const char* text, size_t length);  // m_lock held, file open
    size_t WriteAll(const char* text, size_t length);   // m_lock held: how much was written
    void SayOnce(const char* what, DWORD error, const char* after);  // m_lock held
};

}  // namespace kestro_sim
