// AcquisitionRun.cpp - the acquisition run of the windowed programs.
// For now the "&ACTIVE" button starts nothing and the sampling rate reads 0.
#include "dialog/AcquisitionDialog.h"

void AcquisitionDialog::OnActive()
{
}

float AcquisitionDialog::ReadSamplingRate(int control)
{
    return 0.0f;
}
