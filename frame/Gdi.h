// Gdi.h - scoped GDI objects: a window's paint context, a pen, a solid brush,
// and the selection of an object into a device context.
//
// Each wrapper owns exactly one Win32 handle, releases it in its destructor
// and cannot be copied, so an object can never outlive the scope that made
// it or be released twice. Declare the objects first and their selections
// after them: the selections then end first (restoring what the device
// context held before), and only then are the objects deleted, so nothing
// is ever deleted while it is still selected.
//
// A failed creation leaves a null handle; selecting a null handle does
// nothing, so drawing with it draws with whatever was selected before
// instead of failing in some other way.
#pragma once

#include <windows.h>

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
