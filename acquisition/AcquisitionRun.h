// AcquisitionRun.h - the acquisition run of the windowed programs: what
// happens between a press of "&ACTIVE" and the press of "&STOP".
//
// The whole run executes inside the button's click handler,
// AcquisitionDialog::OnActive, on the program's one thread:
//   1. toggle RunningFlag; a press while it was set is the stop press, which
//      only puts the buttons back and returns;
//   2. "&ACTIVE" becomes "&STOP", "&EXIT" is disabled;
//   3. Qlem_ConfigAI configures the current board with the chosen type;
//   4. the run mode's once-per-run step (the scan lists of a pacer scan);
//   5. while RunningFlag is set: one block into the SampleBuffer, the whole
//      dialog invalidated and updated (the plot draws the block), and at most
//      one waiting message dispatched. The stop press arrives through that
//      dispatch, as a nested OnActive.
// A failed driver call shows a message box with the step's text, ends the
// run and ends the dialog with IDOK, without closing the driver.
//
// What differs between the three kinds of run is a RunMode; each program's
// description names its own, so a program links only the driver operations
// it calls.
#pragma once

#include "dialog/AcquisitionDialog.h"

#include <windows.h>

#include <cstdint>

// 1 while a run loops, 0 otherwise. Only OnActive writes it.
extern uint8_t RunningFlag;

// The scan lists of a pacer-scan run, written once at the start of each run:
// the chosen channels, in the order of the description's channel selectors,
// and the chosen range for each of them.
extern uint16_t ChannelList[kMaxChannels];
extern uint16_t ConfigList[kMaxChannels];

// The samples of every block a run acquires, all channels together: the
// description's sample count, the size of the SampleBuffer.
inline uint32_t BlockSamples()
{
    return static_cast<uint32_t>(ThisProgram.sampleCount);
}

struct RunMode {
    // Runs once per run, after the board has been configured; null for none.
    void (*startRun)(AcquisitionDialog& dialog);
    // Acquires one block into the SampleBuffer. false when a driver call
    // failed: its message box has been shown and the run ends.
    bool (*acquireBlock)(AcquisitionDialog& dialog);
    // The pause of every pass, in milliseconds, before the plot is updated.
    DWORD pauseMs;
};

extern const RunMode PollingMode;    // one channel, software polling
extern const RunMode PacerMode;      // one channel, paced by the board
extern const RunMode PacerScanMode;  // the description's channels, a paced scan

// The message of a failed driver call: a modal box with the text, no caption
// of its own (the program's name shows) and one OK button. Returns false, so
// that a step can end with `return ShowRunFailure(...)`.
bool ShowRunFailure(AcquisitionDialog& dialog, const char* text);
