// AcquisitionProgram.h - the description of one windowed acquisition
// program: everything in which orvane, quillet and tessaly differ. Each
// program defines ThisProgram (programs/<name>/); the shared dialog reads it.
#pragma once

#include "dialog/WaveformPlot.h"
#include "frame/MessageMap.h"

#include <windows.h>

#include <cstddef>

class AcquisitionDialog;
class CWnd;
struct RunMode;  // how a run acquires its blocks (acquisition/AcquisitionRun.h)

// One row of the member table: a control number and the member bound to it.
struct MemberBinding {
    int control;
    CWnd& (*member)(AcquisitionDialog& dialog);
    const char* name;
};

template <auto Member>
CWnd& DialogMember(AcquisitionDialog& dialog)
{
    return dialog.*Member;
}

// A channel selector, and the item it selects after a board change.
struct ChannelSelector {
    int control;
    int preset;
};

// A label whose characters are drawn on a colour of their own.
struct LabelColour {
    int control;
    COLORREF background;
};

template <class T>
struct Table {
    const T* rows;
    std::size_t count;
    const T* begin() const { return rows; }
    const T* end() const { return rows + count; }
};

template <class T, std::size_t N>
constexpr Table<T> TableOf(const T (&rows)[N])
{
    return Table<T>{rows, N};
}

// Each fact about a program is here once: the control numbers of its bound
// members are in the member table and its message map, its kind of run is
// its run mode.
struct AcquisitionProgram {
    const char* name;
    int sampleCount;              // floats in the SampleBuffer: 100, or 300 for a scan

    // The controls the shared code finds by number, beyond the bound members.
    int rateEdit;                 // 0: the program has no rate
    int plotFrame;
    Table<ChannelSelector> channelSelectors;  // in channel order: 1, or 3 for a scan

    const char* ratePreset;       // null: the program has no rate
    Table<MemberBinding> members; // in declaration order
    MessageMap messageMap;        // the dialog's own rows, in map order
    PlotAppearance plot;
    Table<LabelColour> labelColours;
    // The kind of run: the steps that acquire each block (PollingMode,
    // PacerMode or PacerScanMode). Naming it links only the driver
    // operations that kind calls.
    const RunMode* runMode = nullptr;
};

extern const AcquisitionProgram ThisProgram;
