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

TraceFile::~TraceFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void TraceFile::setPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (path == path_) return;
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    failed_ = false;
    path_ = path;
}

void TraceFile::write(const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (path_.empty() || failed_) return;
    if (file_ == INVALID_HANDLE_VALUE) {
        // Append-only access: every write lands at the end, even when another
        // process appends to the same file.
        file_ = CreateFileA(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            failed_ = true;
            return;
        }
        openTicks_ = clockTicks();
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f ", ticksToSeconds(clockTicks() - openTicks_) * 1000.0);
    std::string text = stamp + line + "\n";
    DWORD written = 0;
    WriteFile(file_, text.data(), (DWORD)text.size(), &written, nullptr);
}

}  // namespace kestro_sim
