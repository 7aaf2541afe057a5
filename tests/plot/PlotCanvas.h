// PlotCanvas.h - a memory device context over a 32-bit top-down DIB section,
// for painting the plot and reading back its pixels.
//
// The bitmap is a few rows and columns larger than the plot rectangle, and
// the context is clipped to the rectangle as a paint context is clipped to
// its window's client area; the margin starts out in a sentinel colour, so a
// test can also see that nothing lands outside the rectangle.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr COLORREF kSentinel = RGB(12, 34, 56);
constexpr int kMargin = 4;

class PlotCanvas {
public:
    PlotCanvas(int width, int height)
        : m_width(width), m_height(height), m_bitsWide(width + kMargin), m_bitsHigh(height + kMargin)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = m_bitsWide;
        info.bmiHeader.biHeight = -m_bitsHigh;  // top-down: row 0 first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        if (m_dc != nullptr && m_bitmap != nullptr) {
            m_previous = SelectObject(m_dc, m_bitmap);
            Reset();
        }
    }
    ~PlotCanvas()
    {
        if (m_previous != nullptr)
            SelectObject(m_dc, m_previous);
        if (m_bitmap != nullptr)
            DeleteObject(m_bitmap);
        if (m_dc != nullptr)
            DeleteDC(m_dc);
    }
    PlotCanvas(const PlotCanvas&) = delete;
    PlotCanvas& operator=(const PlotCanvas&) = delete;

    bool Ready() const { return m_bits != nullptr && m_previous != nullptr; }
    HDC Dc() const { return m_dc; }
    RECT Client() const { return RECT{0, 0, m_width, m_height}; }
    int BitsWide() const { return m_bitsWide; }
    int BitsHigh() const { return m_bitsHigh; }

    // Fills the whole bitmap with the sentinel and clips to the rectangle.
    void Reset()
    {
        GdiFlush();
        const uint32_t sentinel = Pack(kSentinel);
        for (int i = 0; i < m_bitsWide * m_bitsHigh; ++i)
            m_bits[i] = sentinel;
        SelectClipRgn(m_dc, nullptr);
        IntersectClipRect(m_dc, 0, 0, m_width, m_height);
    }

    COLORREF At(int x, int y) const
    {
        GdiFlush();
        const uint32_t p = m_bits[y * m_bitsWide + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    // Number of pixels of the colour inside the rectangle.
    int Count(COLORREF colour) const
    {
        int n = 0;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                n += At(x, y) == colour;
        return n;
    }

    // True when every pixel outside the rectangle still holds the sentinel.
    bool MarginUntouched() const
    {
        for (int y = 0; y < m_bitsHigh; ++y)
            for (int x = 0; x < m_bitsWide; ++x)
                if ((x >= m_width || y >= m_height) && At(x, y) != kSentinel)
                    return false;
        return true;
    }

private:
    static uint32_t Pack(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

    int m_width, m_height, m_bitsWide, m_bitsHigh;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    uint32_t* m_bits = nullptr;
};
