// ScreenPixels.h - a rectangle of the screen read back as 0x00RRGGBB pixels,
// row by row: what a user sees there, whichever window shows it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// Empty if the rectangle is empty or could not be read.
inline std::vector<uint32_t> ScreenPixels(const RECT& area)
{
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::vector<uint32_t> pixels;
    if (w <= 0 || h <= 0)
        return pixels;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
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
        if (BitBlt(memory, 0, 0, w, h, screen, area.left, area.top, SRCCOPY)) {
            GdiFlush();
            const uint32_t* p = static_cast<const uint32_t*>(bits);
            pixels.assign(p, p + static_cast<std::size_t>(w) * h);
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    for (uint32_t& px : pixels)
        px &= 0x00FFFFFF;
    return pixels;
}
