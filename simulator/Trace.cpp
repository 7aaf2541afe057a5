#include "Trace.h"

#include <cstdio>

#include "Clock.h"
#include "Engine.h"

namespace kestro_sim {

std::string traceInt(uint64_t value) { return std::to_string(value); }

std::string tracePtr(const void* p) { return p ? "ptr" : "null"; }

std::string traceRate(float rate) {
    char text[48];
    std::snprintf(text, sizeof text, "%g", (double)rate);
    return text;
}

std::string traceList(const uint16_t* list, unsigned count) {
    if (!list) return "null";
    // The driver reads no list longer than a scan may be, so neither does the trace.
    if (count > kMaxScanEntries) return "[...]";
    std::string text = "[";
    for (unsigned i = 0; i < count; ++i) {
        if (i) text += ",";
        text += std::to_string(list[i]);
    }
    return text + "]";
}

std::string traceLine(const char* name, const std::vector<std::string>& args, uint16_t status) {
    std::string line = name;
    line += "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) line += ", ";
        line += args[i];
    }
    line += ") = ";
    line += std::to_string(status);
    return line;
}

namespace {

// Holds the trace's lock for one scope.
class Hold {
public:
    explicit Hold(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
    ~Hold() { ReleaseSRWLockExclusive(lock_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    SRWLOCK* lock_;
};

// Writes the milliseconds of `ticks` with three decimals ("12.345") at `out`
// and returns the end. By hand, without the runtime's formatting (and its
// locale), so the driver's thread calls nothing of the runtime here.
char* putMilliseconds(char* out, int64_t ticks) {
    if (ticks < 0) {
        *out++ = '-';
        ticks = -ticks;
    }
    uint64_t us = (uint64_t)(ticksToSeconds(ticks) * 1e6 + 0.5);
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + us % 10);
        us /= 10;
    } while (us > 0 || n < 4);  // at least "0.000"
    for (int i = n - 1; i >= 0; --i) {
        *out++ = digits[i];
        if (i == 3) *out++ = '.';
    }
    return out;
}

char* putUnsigned(char* out, uint64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* putText(char* out, const char* text) {
    while (*text) *out++ = *text++;
    return out;
}

}  // namespace

TraceFile::~TraceFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void TraceFile::setPath(const std::string& path) {
    Hold hold(&lock_);
    if (path == path_) return;
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    failed_ = false;
    path_ = path;
}

bool TraceFile::openLocked() {
    if (path_.empty() || failed_) return false;
    if (file_ == INVALID_HANDLE_VALUE) {
        // Append-only access: every write lands at the end, even when another
        // process appends to the same file.
        file_ = CreateFileA(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            failed_ = true;
            return false;
        }
        openTicks_ = clockTicks();
    }
    return true;
}

void TraceFile::appendLocked(const char* text, size_t length) {
    DWORD written = 0;
    WriteFile(file_, text, (DWORD)length, &written, nullptr);
}

void TraceFile::write(const std::string& line) {
    Hold hold(&lock_);
    if (!openLocked()) return;
    char stamp[32];
    char* end = putMilliseconds(stamp, clockTicks() - openTicks_);
    *end++ = ' ';
    std::string text(stamp, end);
    text += line;
    text += '\n';
    appendLocked(text.data(), text.size());
}

void TraceFile::writeCallback(uint16_t board, uint64_t block, int64_t dueTicks) {
    Hold hold(&lock_);
    if (!openLocked()) return;
    char text[128];  // two stamps and two numbers of at most 20 digits each, and the words
    char* end = putMilliseconds(text, clockTicks() - openTicks_);
    end = putText(end, " callback(");
    end = putUnsigned(end, board);
    end = putText(end, ") block=");
    end = putUnsigned(end, block);
    end = putText(end, " due=");
    end = putMilliseconds(end, dueTicks - openTicks_);
    *end++ = '\n';
    appendLocked(text, (size_t)(end - text));
}

}  // namespace kestro_sim
