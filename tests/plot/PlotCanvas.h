// PlotCanvas.h - a memory bitmap for painting the plot and reading back its
// pixels.
//
// The bitmap is a few rows and columns larger than the plot rectangle, and
// the context is clipped to the rectangle as a paint context is clipped to
// its window's client area; the margin starts out in a sentinel colour, so a
// test can also see that nothing lands outside the rectangle.
#pragma once

#include <windows.h>

#include <cstdint>

#include "frame/Gdi.h"

constexpr COLORREF kSentinel = RGB(12, 34, 56);
constexpr int kMargin = 4;

class PlotCanvas {
public:
    PlotCanvas(int width, int height) : m_width(width), m_height(height), m_bitmap(width + kMargin, height + kMargin)
    {
        if (Ready())
            Reset();
    }

    bool Ready() const { return m_bitmap.Pixels() != nullptr; }
    HDC Dc() const { return m_bitmap.Handle(); }
    RECT Client() const { return RECT{0, 0, m_width, m_height}; }
    int BitsWide() const { return m_bitmap.Width(); }
    int BitsHigh() const { return m_bitmap.Height(); }

    // Fills the whole bitmap with the sentinel and clips to the rectangle.
    void Reset()
    {
        const uint32_t sentinel = Pack(kSentinel);
        uint32_t* bits = m_bitmap.Pixels();
        for (int i = 0; i < BitsWide() * BitsHigh(); ++i)
            bits[i] = sentinel;
        SelectClipRgn(Dc(), nullptr);
        IntersectClipRect(Dc(), 0, 0, m_width, m_height);
    }

    COLORREF At(int x, int y) const
    {
        const uint32_t p = m_bitmap.Pixels()[y * BitsWide() + x];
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
        for (int y = 0; y < BitsHigh(); ++y)
            for (int x = 0; x < BitsWide(); ++x)
                if ((x >= m_width || y >= m_height) && At(x, y) != kSentinel)
                    return false;
        return true;
    }

private:
    static uint32_t Pack(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

    int m_width, m_height;
    CMemoryBitmap m_bitmap;
};
