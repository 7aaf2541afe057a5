// ProgramFacts.h - what each windowed program must be, for the tests, the
// monkey and the benchmarks: one row per program (orvane, quillet, tessaly)
// with its caption, its controls, its presets, its colours and its kind of
// run. The control numbers come from the program's own resource.h; the rest
// is the expectation that the program's code and resources are checked
// against, kept here once. Each row is defined in <Name>Facts.cpp beside
// this file, the one place that includes that program's resource.h.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The kind of run: what each pass asks the driver.
enum class RunKind { Polling, Pacer, Scan };

// When a program's own step runs (ProgramSteps, dialog/AcquisitionProgram.h).
enum class StepMoment { AtInit, AtBoardChange, EachPass };

// A driver call of a program's own step, as the trace writes it.
struct ExtraCall {
    StepMoment when;
    const char* op;    // "Qlem_GetCardInfo"
    // Its arguments as the trace writes them; "{board}" stands for the board
    // of that moment (board 0 at the initialisation, the chosen board at a
    // board change, the pass's board in a pass): "{board}, ptr, ptr, ptr".
    const char* args;
    // The box its failure shows, ending the run (a pass's call only); null:
    // its status is the step's own business and ends nothing.
    const char* box;
};

// A bound control member and the number of its control.
struct BoundMember {
    const char* name;
    int control;
};

// A label drawn on a colour of its own.
struct ColouredLabel {
    int control;
    COLORREF background;
};

struct ProgramFacts {
    const char* name;
    const char* caption;
    SIZE dialogUnits;  // the template's size
    RunKind kind;
    int samples;       // floats in a block, all channels together: 100, or 300 for a scan of 3

    int exitButton;
    int activeButton;
    int boardSelector;
    int rangeSelector;
    int typeSelector;
    int rateEdit;                       // 0: none
    int plotFrame;
    std::vector<int> channelSelectors;  // in channel order
    std::vector<int> channelPresets;    // their selections after a board change

    const char* presetRate;  // what the rate edit shows after start; "": no rate
    std::vector<BoundMember> members;  // in declaration order
    std::vector<ColouredLabel> colouredLabels;
    COLORREF plotBackground;
    std::vector<COLORREF> traces;  // in channel order; the last one covers the zero line
    // The driver calls of the program's own steps, in the order they run at
    // each moment; none in orvane, quillet and tessaly.
    std::vector<ExtraCall> extraCalls = {};

    // The trace lines of the program's own steps at `when`, on `board`, each
    // with a success status.
    std::vector<std::string> ExtraLines(StepMoment when, int board) const;

    // The driver call that starts each pass, and the one traced once at its
    // end: counting the latter counts the passes done.
    const char* PassStart() const
    {
        return kind == RunKind::Polling ? "Qlem_PollAI" : kind == RunKind::Pacer ? "Qlem_StartAI" : "Qlem_StartScanAI";
    }
    const char* PassEnd() const { return kind == RunKind::Polling ? "Qlem_PollAI(" : "Qlem_StopAI("; }

    // The channels each pass acquires (one, or a scan's list), and the
    // points of each of the plot's traces.
    int Channels() const { return static_cast<int>(channelSelectors.size()); }
    int PointsPerTrace() const { return channelSelectors.empty() ? 0 : samples / Channels(); }

    // The rate text after a user types TypedDigit() over the preset's first
    // digit; "" for a program without a rate.
    std::string TypedRate() const;
};

// A digit that no program's preset rate begins with: typed over a preset's
// first digit, it gives a rate that differs from every preset.
char TypedDigit();

const ProgramFacts& OrvaneFacts();
const ProgramFacts& QuilletFacts();
const ProgramFacts& TessalyFacts();

// The three rows, in the order orvane, quillet, tessaly.
const std::vector<ProgramFacts>& EachProgramFacts();

// Programs that only the tests build, beside the three: "ownsteps", quillet
// with a step of its own at each moment a description can add one
// (tests/acquisition/OwnStepsProgram.cpp). Not among EachProgramFacts(): the
// monkey, the benchmarks and the process tests run the three.
const ProgramFacts& OwnStepsFacts();

// The row of the program `name`, also of a test-only program; null when
// there is none.
const ProgramFacts* FactsOf(const std::string& name);
