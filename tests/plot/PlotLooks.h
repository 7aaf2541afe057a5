// PlotLooks.h - the two kinds of plot the programs draw, and the colours the
// tests look for.
#pragma once

#include "dialog/WaveformPlot.h"

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// One red trace on green, as in the single-channel programs.
constexpr PlotAppearance kSingleLook{kGreen, 1, {kRed, kRed, kRed}};
// Three interleaved traces on yellow, as in the scanning program.
constexpr PlotAppearance kScanLook{kYellow, 3, {kRed, kGreen, kBlue}};
