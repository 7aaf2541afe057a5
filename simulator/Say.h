// Say.h - a line for the program's user, and the system's words for an
// error.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace kestro_sim {

// The line on the program's standard error, and in the debugger's output,
// where a windowed program's user looks for it (a windowed program on
// Windows has no standard error).
inline void Say(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    OutputDebugStringA((line + "\n").c_str());
}

// The system's message for `error` ("There is not enough space on the
// disk"), without its full stop and line break; the number where it has none.
inline std::string SystemReason(DWORD error)
{
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    std::string reason(text, n);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

}  // namespace kestro_sim
