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

// How a run acquires each block.
enum class RunKind {
    Polling,    // software polling of one channel, a pause after each block
    Pacer,      // a paced acquisition of one channel at the typed rate
    PacerScan,  // a paced scan of three channels at the typed rate
};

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

struct AcquisitionProgram {
    const char* name;
    RunKind run;
    int sampleCount;              // floats in the SampleBuffer: 100, or 300 for a scan

    // Control numbers.
    int exitButton;
    int activeButton;
    int boardSelector;
    int rangeSelector;
    int typeSelector;
    int rateEdit;                 // 0: the program has no rate
    int plotFrame;
    int channelSelectors[3];      // in channel order
    int channelPresets[3];        // item each channel selector selects after a board change
    int channelCount;             // 1, or 3 for a scan

    const char* ratePreset;       // null: the program has no rate
    Table<MemberBinding> members; // in declaration order
    MessageMap messageMap;        // the dialog's own rows, in map order
    PlotAppearance plot;
    Table<LabelColour> labelColours;
    // The steps of this program's kind of run; naming it links only the
    // driver operations that kind calls.
    const RunMode* runMode = nullptr;
};

extern const AcquisitionProgram ThisProgram;
