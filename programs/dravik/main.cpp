// dravik - counts the driver's event callbacks while a paced acquisition runs.
// The program itself is console/ConsoleAcquisition.cpp.
#include "console/ConsoleAcquisition.h"

int main()
{
    return RunConsoleAcquisition();
}
