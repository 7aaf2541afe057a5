// Gdi.h - scoped GDI objects: a window's paint context, a pen, a solid brush,
// the selection of an object into a device context, and a memory bitmap
// whose pixels can be read and written directly.
//
// Each wrapper owns exactly one Win32 handle (the memory bitmap: its bitmap
// and the context that holds it), releases it in its destructor and cannot
// be copied, so an object can never outlive the scope that made it or be
// released twice. Declare the objects first and their selections
// after them: the selections then end first (restoring what the device
// context held before), and only then are the objects deleted, so nothing
// is ever deleted while it is still selected.
//
// A failed creation leaves a null handle; selecting a null handle does
// nothing, so drawing with it draws with whatever was selected before
// instead of failing in some other way.
#pragma once

#include <windows.h>

#include <cstdint>

// The paint cycle of one window: construction begins it (BeginPaint),
// destruction ends it (EndPaint). Draw through Handle() in between.
class CPaintDC {
public:
    explicit CPaintDC(HWND window) : m_window(window), m_paint{}, m_dc(nullptr)
    {
        if (m_window != nullptr)
            m_dc = BeginPaint(m_window, &m_paint);
    }
    ~CPaintDC()
    {
        if (m_dc != nullptr)
            EndPaint(m_window, &m_paint);
    }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC Handle() const { return m_dc; }                 // null if the cycle did not begin
    HWND Window() const { return m_window; }
    const PAINTSTRUCT& Paint() const { return m_paint; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint;
    HDC m_dc;
};

// A cosmetic or geometric pen (CreatePen), deleted when it goes out of scope.
class CPen {
public:
    CPen(int style, int width, COLORREF colour) : m_pen(CreatePen(style, width, colour)) {}
    ~CPen()
    {
        if (m_pen != nullptr)
            DeleteObject(m_pen);
    }
    CPen(const CPen&) = delete;
    CPen& operator=(const CPen&) = delete;

    HPEN Handle() const { return m_pen; }               // null if creation failed

private:
    HPEN m_pen;
};

// A solid brush of one colour (CreateSolidBrush), deleted when it goes out of
// scope.
class CBrush {
public:
    explicit CBrush(COLORREF colour) : m_brush(CreateSolidBrush(colour)) {}
    ~CBrush()
    {
        if (m_brush != nullptr)
            DeleteObject(m_brush);
    }
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    HBRUSH Handle() const { return m_brush; }           // null if creation failed

private:
    HBRUSH m_brush;
};

// Selects one object into a device context and, when it goes out of scope,
// selects back the object of the same kind that the context held before.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(nullptr)
    {
        if (m_dc != nullptr && object != nullptr)
            m_previous = SelectObject(m_dc, object);
    }
    ~SelectedObject()
    {
        if (m_previous != nullptr && m_previous != HGDI_ERROR)
            SelectObject(m_dc, m_previous);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

    // True when the object is now selected in the context.
    bool Selected() const { return m_previous != nullptr && m_previous != HGDI_ERROR; }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// A 32-bit top-down DIB section selected into a memory device context of its
// own: draw into it through Handle(), read or write its pixels through
// Pixels() (0x00RRGGBB, row by row from the top, Width() to a row). Both the
// bitmap and the context are released when it goes out of scope. An empty or
// impossible size, or a failed creation, leaves a null handle and no pixels.
class CMemoryBitmap {
public:
    // `compatible`: the device context the memory context is made compatible
    // with (null: the screen).
    CMemoryBitmap(int width, int height, HDC compatible = nullptr)
    {
        // A size whose bytes a signed 32-bit count cannot hold is refused
        // here rather than left to wrap around in the platform's arithmetic.
        if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > 0x7FFFFFFF / 4)
            return;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // negative: row 0 is the top row
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(compatible);
        if (m_dc == nullptr)
            return;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (m_bitmap == nullptr || bits == nullptr) {
            Release();
            return;
        }
        m_previous = SelectObject(m_dc, m_bitmap);
        m_bits = static_cast<uint32_t*>(bits);
        m_width = width;
        m_height = height;
    }
    ~CMemoryBitmap() { Release(); }
    CMemoryBitmap(const CMemoryBitmap&) = delete;
    CMemoryBitmap& operator=(const CMemoryBitmap&) = delete;

    HDC Handle() const { return m_dc; }                 // null if creation failed
    HBITMAP Bitmap() const { return m_bitmap; }
    int Width() const { return m_width; }               // 0 if creation failed
    int Height() const { return m_height; }
    // The pixels, after any drawing still batched for the context is done;
    // null if creation failed. The top byte of each is not drawn by GDI.
    uint32_t* Pixels() const
    {
        if (m_bits != nullptr)
            GdiFlush();
        return m_bits;
    }

private:
    void Release()
    {
        if (m_previous != nullptr)
            SelectObject(m_dc, m_previous);
        if (m_bitmap != nullptr)
            DeleteObject(m_bitmap);
        if (m_dc != nullptr)
            DeleteDC(m_dc);
        m_previous = nullptr;
        m_bitmap = nullptr;
        m_dc = nullptr;
        m_bits = nullptr;
    }

    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    uint32_t* m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
};
