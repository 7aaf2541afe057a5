// ProgramsEndToEndTest.cpp - the real programs, each started as its own
// process beside the simulated Kestro.dll: find its dialog by caption, read
// its controls, choose a board, end it one way or another, and check in the
// simulator's trace which driver calls it made.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 10000;

struct Program {
    const char* name;
    const char* caption;
    int rangeSelector;
    int rateEdit;  // 0: none
    const char* rateText;
    std::vector<int> channels;
};

const Program kPrograms[] = {
    {"orvane", "Kestro AI Polling", 1001, 0, "", {1002}},
    {"quillet", "Kestro Analog Input Pacer", 1001, 1005, "5000", {1002}},
    {"tessaly", "Kestro Pacer Scan", 1002, 1004, "30000", {1001, 1006, 1007}},
};

std::string Folder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string TempFile(const std::string& name)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "kestro-e2e-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

std::vector<std::string> ReadLines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// One started program; killed if a test leaves it running.
class Started {
public:
    Started(const Program& program, const std::string& boards, const std::string& trace)
    {
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", boards.c_str());
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", trace.c_str());
        std::string command = "\"" + Folder() + program.name + ".exe\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        m_started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   Folder().c_str(), &startup, &m_process) != FALSE;
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
        if (m_started)
            m_window = FindDialog(program.caption);
    }
    ~Started()
    {
        if (!m_started)
            return;
        if (WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.hProcess, 99);
            WaitForSingleObject(m_process.hProcess, kWaitMs);
        }
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    HWND Window() const { return m_window; }
    HWND Item(int control) const { return GetDlgItem(m_window, control); }

    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const DWORD thread = GetWindowThreadProcessId(m_window, nullptr);
        return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    }

    // Waits for the program to end; its exit code, or -1 if it did not end.
    long WaitForExit() const
    {
        if (WaitForSingleObject(m_process.hProcess, kWaitMs) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return static_cast<long>(code);
    }

private:
    struct Search {
        DWORD process;
        const char* caption;
        HWND found;
    };
    static BOOL CALLBACK Match(HWND window, LPARAM data)
    {
        Search& s = *reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char text[128] = {};
        GetWindowTextA(window, text, sizeof text);
        if (process == s.process && IsWindowVisible(window) && lstrcmpA(text, s.caption) == 0) {
            s.found = window;
            return FALSE;
        }
        return TRUE;
    }

    // The visible top-level window of our process with that caption.
    HWND FindDialog(const char* caption) const
    {
        Search search{m_process.dwProcessId, caption, nullptr};
        for (int i = 0; i < 1000 && search.found == nullptr; ++i) {
            EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
            if (search.found == nullptr) {
                if (WaitForSingleObject(m_process.hProcess, 10) == WAIT_OBJECT_0)
                    break;
            }
        }
        return search.found;
    }

    PROCESS_INFORMATION m_process{};
    bool m_started = false;
    HWND m_window = nullptr;
};

// Texts of another process's controls are read with the wide-character
// messages, which the system carries across processes for every control.
std::string Narrow(const wchar_t* text)
{
    char out[512] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return out;
}

std::vector<std::string> Items(HWND combo)
{
    std::vector<std::string> items;
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t text[256] = {};
        if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) < 256)
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(Narrow(text));
    }
    return items;
}

std::string Text(HWND window)
{
    wchar_t text[256] = {};
    SendMessageW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

void PostKey(HWND target, WPARAM key)
{
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

struct Road {
    const char* what;
    void (*act)(const Started& p, const Program& program);
    bool closesDriver;
};

const Road kRoads[] = {
    {"\"&EXIT\"", [](const Started& p, const Program&) { PostMessageA(p.Item(IDCANCEL), BM_CLICK, 0, 0); }, true},
    {"Escape",
     [](const Started& p, const Program&) { PostKey(p.Focus() != nullptr ? p.Focus() : p.Window(), VK_ESCAPE); },
     true},
    {"close box", [](const Started& p, const Program&) { PostMessageA(p.Window(), WM_SYSCOMMAND, SC_CLOSE, 0); },
     true},
    {"Enter on the Range selector",
     [](const Started& p, const Program& program) {
         SendMessageA(p.Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(p.Item(program.rangeSelector)), TRUE);
         PostKey(p.Focus(), VK_RETURN);
     },
     false},
};

TEST(Programs, StartChooseABoardAndEndEachWay)
{
    const std::string boards = TempFile("boards.txt");
    std::ofstream(boards) << "board \"Eight\" channels=8\nboard \"Four\" channels=4\n";

    for (const Program& program : kPrograms) {
        for (const Road& road : kRoads) {
            const std::string what = std::string(program.name) + ", " + road.what;
            const std::string trace = TempFile(std::string(program.name) + "-trace.txt");
            DeleteFileA(trace.c_str());
            {
                Started p(program, boards, trace);
                ASSERT_NE(p.Window(), nullptr) << what << ": no dialog";

                EXPECT_EQ(Items(p.Item(1000)), (std::vector<std::string>{"Eight", "Four"})) << what;
                EXPECT_EQ(SendMessageA(p.Item(1000), CB_GETCURSEL, 0, 0), CB_ERR) << what;
                EXPECT_EQ(Items(p.Item(program.rangeSelector)).size(), 23u) << what;
                EXPECT_EQ(Text(p.Item(program.rangeSelector)), "00:Bipolar +/-   10.0000(V)") << what;
                EXPECT_EQ(Text(p.Item(1003)), "0:Low(\t/JPx=20V)Gain") << what;
                if (program.rateEdit != 0) {
                    EXPECT_EQ(Text(p.Item(program.rateEdit)), program.rateText) << what;
                }

                // Choose the second board as the user does.
                SendMessageA(p.Item(1000), CB_SETCURSEL, 1, 0);
                SendMessageA(p.Window(), WM_COMMAND, MAKEWPARAM(1000, CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(p.Item(1000)));
                for (int selector : program.channels)
                    EXPECT_EQ(Items(p.Item(selector)), (std::vector<std::string>{"0", "1", "2", "3"})) << what;

                road.act(p, program);
                EXPECT_EQ(p.WaitForExit(), 0) << what << ": the program did not end by itself";
            }
            std::vector<std::string> expected = {"Qlem_OpenDriver(ptr) = 0", "Qlem_GetCardInfo(0, ptr, ptr, ptr) = 0",
                                                 "Qlem_GetCardInfo(1, ptr, ptr, ptr) = 0"};
            if (road.closesDriver)
                expected.push_back("Qlem_CloseDriver() = 0");
            EXPECT_EQ(ReadLines(trace), expected) << what;
            DeleteFileA(trace.c_str());
        }
    }
    DeleteFileA(boards.c_str());
}

// What each program's file says about itself, and its icon in both sizes.
TEST(Programs, CarryTheirVersionAndIcon)
{
    for (const Program& program : kPrograms) {
        const std::string name = program.name;
        const std::string file = Folder() + name + ".exe";
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
        ASSERT_GT(size, 0u) << name;
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, info.data())) << name;

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) << name;
        EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u) << name;
        EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u) << name;
        EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u) << name;
        EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u) << name;

        const std::pair<const char*, std::string> strings[] = {
            {"FileDescription", name + " MFC Application"},
            {"FileVersion", "1, 0, 0, 1"},
            {"InternalName", name},
            {"OriginalFilename", name + ".EXE"},
            {"ProductName", name + " Application"},
            {"ProductVersion", "1, 0, 0, 1"},
        };
        for (const auto& s : strings) {
            char* value = nullptr;
            const std::string key = std::string("\\StringFileInfo\\040904b0\\") + s.first;
            ASSERT_TRUE(VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
                << name << " " << s.first;
            EXPECT_EQ(std::string(value), s.second) << name << " " << s.first;
        }

        HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << name;
        // The icon group: two images, 32 x 32 and 16 x 16, 16 colours each.
        HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14));  // group icon
        ASSERT_NE(group, nullptr) << name;
        const unsigned char* dir = static_cast<const unsigned char*>(LockResource(LoadResource(module, group)));
        ASSERT_GE(SizeofResource(module, group), 6u + 2 * 14u) << name;
        ASSERT_EQ(dir[4] | (dir[5] << 8), 2) << name << ": images in the icon";
        std::vector<std::pair<int, int>> images;  // (side, colours)
        for (int i = 0; i < 2; ++i)
            images.emplace_back(dir[6 + 14 * i], dir[6 + 14 * i + 2]);
        std::sort(images.begin(), images.end());
        EXPECT_EQ(images, (std::vector<std::pair<int, int>>{{16, 16}, {32, 16}})) << name;
        for (int side : {32, 16}) {
            HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(128), IMAGE_ICON, side, side, 0));
            EXPECT_NE(icon, nullptr) << name << " icon " << side;
            ICONINFO parts{};
            if (icon != nullptr && GetIconInfo(icon, &parts)) {
                BITMAP bitmap{};
                GetObjectA(parts.hbmMask, sizeof bitmap, &bitmap);
                EXPECT_EQ(bitmap.bmWidth, side) << name;
                DeleteObject(parts.hbmMask);
                if (parts.hbmColor != nullptr)
                    DeleteObject(parts.hbmColor);
            }
            if (icon != nullptr)
                DestroyIcon(icon);
        }
        FreeLibrary(module);
    }
}

} // namespace
