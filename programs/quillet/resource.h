// resource.h - quillet's controls by name: its dialog template (quillet.rc),
// its description (Quillet.cpp) and the tests and benchmarks that work them.
#pragma once

#include "dialog/AcquisitionResources.h"

#define IDC_BOARD   1000  // board selector
#define IDC_RANGE   1001  // Range selector
#define IDC_CHANNEL 1002  // channel selector
#define IDC_TYPE    1003  // Type selector
#define IDC_RATE    1005  // sampling rate in Hz
#define IDC_ACTIVE  1006  // "&ACTIVE": starts and stops a run
#define IDC_PLOT    1007  // the plot's frame
