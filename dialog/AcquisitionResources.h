// AcquisitionResources.h - the resource numbers that every windowed program
// gives the same thing: its dialog, its icon and the "&EXIT" button. Each
// program's resource.h includes this and names its own controls beside it;
// resource scripts include it too, so it holds nothing but #define lines.
#pragma once

#define IDD_ACQUISITION 102  // the dialog template, and its initialisation data
#define IDI_PROGRAM     128  // the icon group: 32 x 32 and 16 x 16

#define IDC_EXIT        2    // "&EXIT": IDCANCEL, so it ends the dialog as Escape does
