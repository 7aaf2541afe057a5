// ScreenPixels.h - pixels read back from a device context as 0x00RRGGBB,
// row by row: a rectangle of the screen (what a user sees there, whichever
// window shows it), or a window's own client area.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "frame/Gdi.h"

// The w x h pixels of `source` from (x, y), through a memory bitmap; empty
// if the size is empty or the copy failed.
inline std::vector<uint32_t> DcPixels(HDC source, int x, int y, int w, int h)
{
    std::vector<uint32_t> pixels;
    CMemoryBitmap copy(w, h, source);
    if (copy.Handle() == nullptr || !BitBlt(copy.Handle(), 0, 0, w, h, source, x, y, SRCCOPY))
        return pixels;
    const uint32_t* p = copy.Pixels();
    pixels.assign(p, p + static_cast<std::size_t>(w) * h);
    for (uint32_t& px : pixels)
        px &= 0x00FFFFFF;
    return pixels;
}

// A rectangle of the screen; empty if it is empty or could not be read.
inline std::vector<uint32_t> ScreenPixels(const RECT& area)
{
    HDC screen = GetDC(nullptr);
    std::vector<uint32_t> pixels =
        DcPixels(screen, area.left, area.top, area.right - area.left, area.bottom - area.top);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The client area of `window`, as its own device context holds it.
inline std::vector<uint32_t> ClientPixels(HWND window, int* width, int* height)
{
    RECT client{};
    *width = *height = 0;
    if (window == nullptr || !GetClientRect(window, &client))
        return {};
    HDC dc = GetDC(window);
    std::vector<uint32_t> pixels = DcPixels(dc, 0, 0, client.right, client.bottom);
    ReleaseDC(window, dc);
    if (!pixels.empty()) {
        *width = client.right;
        *height = client.bottom;
    }
    return pixels;
}
