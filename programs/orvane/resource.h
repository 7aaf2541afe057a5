// resource.h - orvane's controls by name: its dialog template (orvane.rc), its
// description (Orvane.cpp) and the tests and benchmarks that work them.
#pragma once

#include "dialog/AcquisitionResources.h"

#define IDC_BOARD   1000  // board selector
#define IDC_RANGE   1001  // Range selector
#define IDC_CHANNEL 1002  // channel selector
#define IDC_TYPE    1003  // Type selector
#define IDC_ACTIVE  1004  // "&ACTIVE": starts and stops a run
#define IDC_PLOT    1005  // the plot's frame
