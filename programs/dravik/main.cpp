// dravik - counts the driver's event callbacks while a paced acquisition runs.
// The program itself is console/ConsoleAcquisition.cpp.
#include "ConsoleAcquisition.h"

int main()
{
    return RunConsoleAcquisition();
}
