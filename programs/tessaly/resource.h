// resource.h - tessaly's controls by name: its dialog template (tessaly.rc),
// its description (Tessaly.cpp) and the tests and benchmarks that work them.
#pragma once

#include "dialog/AcquisitionResources.h"

#define IDC_ACTIVE         3     // "&ACTIVE": starts and stops a run
#define IDC_BOARD          1000  // board selector
#define IDC_CHANNEL1       1001  // first scan channel
#define IDC_RANGE          1002  // Range selector
#define IDC_TYPE           1003  // Type selector
#define IDC_RATE           1004  // sampling rate in Hz
#define IDC_PLOT           1005  // the plot's frame
#define IDC_CHANNEL2       1006  // second scan channel
#define IDC_CHANNEL3       1007  // third scan channel
#define IDC_CHANNEL1_LABEL 1008  // "1st Channel", red behind its text
#define IDC_CHANNEL2_LABEL 1009  // "2nd Channel", green
#define IDC_CHANNEL3_LABEL 1010  // "3rd Channel", blue
