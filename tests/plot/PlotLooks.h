// PlotLooks.h - the two kinds of plot the programs draw, the colours the
// tests look for, and a float comparison that shows every digit.
#pragma once

#include "dialog/WaveformPlot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// One red trace on green, as in the single-channel programs.
constexpr PlotAppearance kSingleLook{kGreen, 1, {kRed, kRed, kRed}};
// Three interleaved traces on yellow, as in the scanning program.
constexpr PlotAppearance kScanLook{kYellow, 3, {kRed, kGreen, kBlue}};

// The points of a trace in the programs' blocks: 100 per channel.
constexpr int kPoints = 100;

// EXPECT_PRED_FORMAT2(SameFloat, actual, expected): the two floats are the
// same bits. A failure shows both with nine significant digits and in hex,
// so two values that print alike in six digits still differ on the page.
inline ::testing::AssertionResult SameFloat(const char* actualText, const char* expectedText, float actual,
                                            float expected)
{
    if (std::memcmp(&actual, &expected, sizeof actual) == 0)
        return ::testing::AssertionSuccess();
    char shown[160];
    std::snprintf(shown, sizeof shown, "%.9g (%a) against %.9g (%a)", static_cast<double>(actual),
                  static_cast<double>(actual), static_cast<double>(expected), static_cast<double>(expected));
    return ::testing::AssertionFailure() << actualText << " is not " << expectedText << ": " << shown;
}
