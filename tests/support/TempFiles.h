// TempFiles.h - names for a test's own files in the temp folder, writing
// one, and deleting them when the test is done.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// "<temp folder>kestro-<tag>-<process id>-<n>", with n counting up in this
// process, so no two callers (nor two test programs at once) share a name.
// Callers append what the file is ("-trace.txt", ...).
// `in`: another folder than the temp folder, with its trailing backslash.
inline std::string UniqueTempStem(const std::string& tag, const std::string& in = std::string())
{
    static int serial = 0;
    std::string folder = in;
    if (folder.empty()) {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder = temp;
    }
    return folder + "kestro-" + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
}

// Writes `text` to `file` byte for byte (no "\r" is added), replacing it.
inline void WriteTextFile(const std::string& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// What `path` holds, byte for byte (empty when it cannot be read).
inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files a test makes, deleted when this ends, so that runs of the suite
// leave nothing in the temp folder.
class TempFilesMade {
public:
    TempFilesMade() = default;
    ~TempFilesMade()
    {
        for (const std::string& path : m_paths)
            DeleteFileA(path.c_str());
    }
    TempFilesMade(const TempFilesMade&) = delete;
    TempFilesMade& operator=(const TempFilesMade&) = delete;

    // Keeps `path` to be deleted, and gives it back.
    std::string Add(std::string path)
    {
        m_paths.push_back(path);
        return path;
    }

private:
    std::vector<std::string> m_paths;
};
