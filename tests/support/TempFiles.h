// TempFiles.h - names for a test's own files in the temp folder, and
// writing one.
#pragma once

#include <windows.h>

#include <fstream>
#include <string>

// "<temp folder>kestro-<tag>-<process id>-<n>", with n counting up in this
// process, so no two callers (nor two test programs at once) share a name.
// Callers append what the file is ("-trace.txt", ...).
inline std::string UniqueTempStem(const std::string& tag)
{
    static int serial = 0;
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "kestro-" + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++serial);
}

// Writes `text` to `file` byte for byte (no "\r" is added), replacing it.
inline void WriteTextFile(const std::string& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}
