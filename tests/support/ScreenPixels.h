// ScreenPixels.h - pixels read back from a device context as 0x00RRGGBB,
// row by row: a rectangle of the screen (what a user sees there, whichever
// window shows it), or a window's own client area.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// The w x h pixels of `source` from (x, y), through a 32-bit top-down DIB
// section; empty if the size is empty or the copy failed.
inline std::vector<uint32_t> DcPixels(HDC source, int x, int y, int w, int h)
{
    std::vector<uint32_t> pixels;
    if (w <= 0 || h <= 0)
        return pixels;
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, w, h, source, x, y, SRCCOPY)) {
            GdiFlush();
            const uint32_t* p = static_cast<const uint32_t*>(bits);
            pixels.assign(p, p + static_cast<std::size_t>(w) * h);
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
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
