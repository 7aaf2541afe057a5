// ModalRun.h - runs a real modal dialog on a thread of its own, so that a
// test can drive it from the test's thread with sent and posted messages
// and read its controls back.
//
//   ModalRun<MyDialog> run;              // DoModal starts on its own thread
//   ASSERT_TRUE(run.WaitForOpen());      // OnInitDialog has run
//   run.PostKey(run.Focus(), VK_RETURN); // goes through the modal loop
//   INT_PTR result; ASSERT_TRUE(run.WaitForEnd(&result));
//
// Flush() returns once the dialog's thread has worked off every message
// posted before it. A run that has not ended when the test is done is ended
// by a quit request to its thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "frame/Dialog.h"

constexpr UINT kProbeMessage = WM_APP + 0x31;
constexpr UINT kMessageBoxProbe = WM_APP + 0x32;  // shows MessageBox(text, null caption, MB_OK)
constexpr DWORD kWaitMs = 10000;

template <class D>
class ModalRun {
public:
    ModalRun()
        : m_opened(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_ended(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~ModalRun()
    {
        if (WaitForSingleObject(m_ended, 0) != WAIT_OBJECT_0)
            PostThreadMessageA(m_threadId.load(), WM_QUIT, 0, 0);
        if (m_thread.joinable())
            m_thread.join();
        CloseHandle(m_opened);
        CloseHandle(m_ended);
    }
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

    // Waits until the dialog is open and its message loop runs (so the
    // initial focus has been given).
    bool WaitForOpen() const
    {
        if (WaitForSingleObject(m_opened, kWaitMs) != WAIT_OBJECT_0)
            return false;
        return Window() == nullptr || Flush();
    }
    bool WaitForEnd(INT_PTR* result = nullptr, DWORD ms = kWaitMs) const
    {
        if (WaitForSingleObject(m_ended, ms) != WAIT_OBJECT_0)
            return false;
        if (result != nullptr)
            *result = m_result.load();
        return true;
    }
    bool Ended() const { return WaitForSingleObject(m_ended, 0) == WAIT_OBJECT_0; }

    HWND Window() const { return m_window.load(); }
    // The dialog object; valid from WaitForOpen() until the run ends, and only
    // to be read (its bound members) from the test's thread.
    const D* Dialog() const { return m_dialog.load(); }
    int MessageBoxResult() const { return m_boxResult.load(); }
    HWND Item(int control) const { return GetDlgItem(Window(), control); }
    BOOL InitResult() const { return m_initResult.load(); }

    // The window that holds the keyboard focus on the dialog's thread.
    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(m_threadId.load(), &info) ? info.hwndFocus : nullptr;
    }

    // A key press as the keyboard delivers it: down, up, through the queue.
    void PostKey(HWND target, WPARAM key) const
    {
        PostMessageA(target, WM_KEYDOWN, key, 1);
        PostMessageA(target, WM_KEYUP, key, 0xC0000001);
    }

    bool Flush() const
    {
        const long before = m_probes.load();
        if (!PostMessageA(Window(), kProbeMessage, 0, 0))
            return false;
        const DWORD start = GetTickCount();
        while (m_probes.load() == before) {
            if (Ended() || GetTickCount() - start > kWaitMs)
                return false;
            Sleep(1);
        }
        return true;
    }

private:
    // The dialog under test, with one map row added at the end: the probe
    // that Flush() posts.
    class Observed : public D {
    public:
        explicit Observed(ModalRun& run) : m_run(run)
        {
            const MessageMap own = D::GetMessageMap();
            m_rows.assign(own.entries, own.entries + own.count);
            m_rows.push_back(MessageMapEntry{kProbeMessage, 0, 0, MapHandler<&Observed::OnProbe>});
            m_rows.push_back(MessageMapEntry{kMessageBoxProbe, 0, 0, MapHandler<&Observed::OnMessageBoxProbe>});
        }
        void OnProbe() { ++m_run.m_probes; }
        void OnMessageBoxProbe()
        {
            m_run.m_boxResult = this->MessageBox("Probe text", nullptr, MB_OK);
            ++m_run.m_probes;
        }

    protected:
        MessageMap GetMessageMap() const override { return MessageMap{m_rows.data(), m_rows.size()}; }
        BOOL OnInitDialog() override
        {
            const BOOL result = D::OnInitDialog();
            m_run.m_initResult = result;
            m_run.m_window = this->m_hWnd;
            m_run.m_dialog = this;
            SetEvent(m_run.m_opened);
            return result;
        }

    private:
        ModalRun& m_run;
        std::vector<MessageMapEntry> m_rows;
    };

    void Run()
    {
        m_threadId = GetCurrentThreadId();
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists now
        {
            Observed dialog(*this);
            m_result = dialog.DoModal();
        }
        m_window = nullptr;
        m_dialog = nullptr;
        SetEvent(m_opened);  // also when the window could not be made
        SetEvent(m_ended);
    }

    HANDLE m_opened;
    HANDLE m_ended;
    std::thread m_thread;
    std::atomic<DWORD> m_threadId{0};
    std::atomic<HWND> m_window{nullptr};
    std::atomic<INT_PTR> m_result{-2};
    std::atomic<BOOL> m_initResult{FALSE};
    std::atomic<long> m_probes{0};
    std::atomic<const D*> m_dialog{nullptr};
    std::atomic<int> m_boxResult{0};
};
