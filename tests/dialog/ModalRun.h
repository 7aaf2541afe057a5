// ModalRun.h - runs a real modal dialog on a thread of its own, so that a
// test can drive it from the test's thread with sent and posted messages
// and read its controls back.
//
//   ModalRun<MyDialog> run;              // DoModal starts on its own thread
//   ASSERT_TRUE(run.WaitForOpen());      // OnInitDialog has run
//   PostKey(run.Focus(), VK_RETURN);     // goes through the modal loop
//   INT_PTR result; ASSERT_TRUE(run.WaitForEnd(&result));
//
// Flush() returns once the dialog's thread has worked off every message
// posted before it. Repaint() repaints the dialog and copies a control's
// pixels on the dialog's own thread. A run that has not ended when the test
// is done is ended by a quit request to its thread.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "frame/Dialog.h"
#include "tests/support/DialogControls.h"
#include "tests/support/ScreenPixels.h"

constexpr UINT kProbeMessage = WM_APP + 0x31;
constexpr UINT kMessageBoxProbe = WM_APP + 0x32;  // shows MessageBox(text, null caption, MB_OK)
constexpr UINT kRepaintProbe = WM_APP + 0x33;     // repaints the dialog, copies one control's pixels
constexpr DWORD kWaitMs = 10000;

// One control's client area as its window shows it.
struct ControlPicture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;  // row by row

    COLORREF At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return CLR_INVALID;
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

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
    // initial focus has been given). A failure says what happened instead:
    // the dialog did not open in time, DoModal returned (its result, whether
    // the dialog's initialisation ran, the thread's last error), or the open
    // dialog did not answer.
    ::testing::AssertionResult WaitForOpen() const
    {
        if (WaitForSingleObject(m_opened, kWaitMs) != WAIT_OBJECT_0)
            return ::testing::AssertionFailure() << "the dialog did not open within " << kWaitMs << " ms";
        if (Window() != nullptr && Flush())
            return ::testing::AssertionSuccess();
        if (WaitForEnd(nullptr, kWaitMs))
            return ::testing::AssertionFailure()
                   << "DoModal returned " << m_result.load() << " before the dialog's loop ran; its initialisation "
                   << (m_initRan.load() ? "ran" : "did not run") << "; last error " << m_modalError.load();
        return ::testing::AssertionFailure() << "the open dialog did not answer a probe within " << kWaitMs << " ms";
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

    bool Flush() const { return Probe(kProbeMessage); }

    // Repaints the whole dialog (erased, every control) and copies the
    // control's client area, both on the dialog's thread and in one message.
    // Only that thread paints the dialog, so no paint can come between the
    // repaint and the copy, as one can when the test's thread reads the
    // window: the dialog's own first paint may still be under way then, its
    // erase already on the window and the plot not yet.
    bool Repaint(int control, ControlPicture* picture) const
    {
        m_pictureControl = control;
        if (!Probe(kRepaintProbe))
            return false;
        *picture = m_picture;
        return picture->width > 0 && picture->height > 0;
    }

private:
    // Posts a probe message; true once the dialog's thread has handled it.
    bool Probe(UINT message) const
    {
        const long before = m_probes.load();
        if (!PostMessageA(Window(), message, 0, 0))
            return false;
        const DWORD start = GetTickCount();
        while (m_probes.load() == before) {
            if (Ended() || GetTickCount() - start > kWaitMs)
                return false;
            Sleep(1);
        }
        return true;
    }

    // The dialog under test, with map rows added at the end: the probes
    // that Flush(), Repaint() and the message box test post.
    class Observed : public D {
    public:
        explicit Observed(ModalRun& run) : m_run(run)
        {
            const MessageMap own = D::GetMessageMap();
            m_rows.assign(own.entries, own.entries + own.count);
            m_rows.push_back(MessageMapEntry{kProbeMessage, 0, 0, MapHandler<&Observed::OnProbe>});
            m_rows.push_back(MessageMapEntry{kMessageBoxProbe, 0, 0, MapHandler<&Observed::OnMessageBoxProbe>});
            m_rows.push_back(MessageMapEntry{kRepaintProbe, 0, 0, MapHandler<&Observed::OnRepaintProbe>});
        }
        void OnProbe() { ++m_run.m_probes; }
        void OnRepaintProbe()
        {
            RedrawWindow(this->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            m_run.m_picture = Copy(GetDlgItem(this->m_hWnd, m_run.m_pictureControl.load()));
            ++m_run.m_probes;
        }
        // The window's client area, as COLORREF values.
        static ControlPicture Copy(HWND window)
        {
            ControlPicture picture;
            const std::vector<uint32_t> pixels = ClientPixels(window, &picture.width, &picture.height);
            picture.pixels.reserve(pixels.size());
            for (uint32_t p : pixels)
                picture.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
            return picture;
        }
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
            m_run.m_initRan = true;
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
            SetLastError(0);
            m_result = dialog.DoModal();
            m_modalError = GetLastError();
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
    std::atomic<bool> m_initRan{false};
    std::atomic<DWORD> m_modalError{0};  // the thread's last error as DoModal returned
    std::atomic<long> m_probes{0};
    std::atomic<const D*> m_dialog{nullptr};
    std::atomic<int> m_boxResult{0};
    mutable std::atomic<int> m_pictureControl{0};
    ControlPicture m_picture;  // written by the dialog's thread before its probe counts
};
