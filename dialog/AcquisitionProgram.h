// AcquisitionProgram.h - the description of one windowed acquisition
// program: everything in which orvane, quillet and tessaly differ. Each
// program defines ThisProgram (programs/<name>/); the shared dialog reads it.
#pragma once

#include "dialog/ChannelLimit.h"
#include "dialog/WaveformPlot.h"
#include "frame/MessageMap.h"

#include <windows.h>

#include <cstddef>

class AcquisitionDialog;
class CComboBox;
class CWnd;
struct RunMode;  // how a run acquires its blocks (acquisition/AcquisitionRun.h)


// One row of the member table: a control number and the member bound to it.
// The table is the one place that gives a bound control's number; the shared
// code reaches a bound control through its member.
struct MemberBinding {
    int control;
    CWnd& (*member)(AcquisitionDialog& dialog);
};

template <auto Member>
CWnd& DialogMember(AcquisitionDialog& dialog)
{
    return dialog.*Member;
}

template <auto Member>
CComboBox& DialogSelector(AcquisitionDialog& dialog)
{
    return dialog.*Member;
}

// A channel selector, a member that the member table binds, and the item it
// selects after a board change.
struct ChannelSelector {
    CComboBox& (*selector)(AcquisitionDialog& dialog);
    int preset;
};

// A label whose characters are drawn on a colour of their own.
struct LabelColour {
    int control;
    COLORREF background;
};

// Steps of a program's own, beside the shared ones; a null step is none.
// Each one runs on the dialog's thread, and its driver calls are the
// program's own: it tests their statuses and shows what it read as it likes.
struct ProgramSteps {
    // Once, at the end of the dialog's initialisation, when the driver opened
    // (the boards are listed and the presets set).
    void (*atInit)(AcquisitionDialog& dialog);
    // After each board change that chose a board: CurrentBoard is the new
    // board and the channel selectors hold its channels.
    void (*atBoardChange)(AcquisitionDialog& dialog);
    // In every pass, after the block has been acquired and before the plot
    // draws it. false ends the run on the failure road; the step has shown
    // its box (ShowRunFailure, acquisition/AcquisitionRun.h).
    bool (*eachPass)(AcquisitionDialog& dialog);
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
// members are in the member table and its message map, its block is its
// sample count and its channel selectors, its kind of run is its run mode.
struct AcquisitionProgram {
    const char* name;
    // Floats in the SampleBuffer and in every block a run acquires: the
    // points of one trace times the channels, interleaved in a scan (sample k
    // of channel c at k * channels + c).
    int sampleCount;

    // The plot frame by its number, for a program that binds no member to
    // it; 0: the frame is the bound m_staticPlot.
    int plotFrame;
    // In channel order: the channels a run acquires (one, or the scan's
    // list) and the plot's traces.
    Table<ChannelSelector> channelSelectors;

    const char* ratePreset;       // null: the program has no rate (and binds no m_editRate)
    Table<MemberBinding> members; // in declaration order
    MessageMap messageMap;        // the dialog's own rows, in map order
    PlotAppearance plot;
    Table<LabelColour> labelColours;
    // The kind of run: the steps that acquire each block (PollingMode,
    // PacerMode or PacerScanMode). Naming it links only the driver
    // operations that kind calls.
    const RunMode* runMode = nullptr;
    // The program's own steps; none in orvane, quillet and tessaly.
    ProgramSteps steps = {nullptr, nullptr, nullptr};
};

// What the shared code relies on, checked where each program defines its
// description: a run mode, a block of whole points on every channel, no more channels
// than the dialog has selectors and the scan lists hold, one trace per
// channel.
constexpr bool IsWellFormed(const AcquisitionProgram& program)
{
    const std::size_t channels = program.channelSelectors.count;
    return program.runMode != nullptr && channels >= 1 && channels <= kMaxChannels && program.sampleCount > 0 &&
           program.sampleCount % static_cast<int>(channels) == 0 &&
           program.plot.traceCount == static_cast<int>(channels);
}

extern const AcquisitionProgram ThisProgram;
