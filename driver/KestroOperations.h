// KestroOperations.h - the driver's operations, one row each: the name after
// "Qlem_", the ordinal by which a program imports it, and the bytes of its
// arguments on 32-bit (each argument rounded up to 4), which the __stdcall
// decoration "Qlem_<name>@<bytes>" carries.
//
// This is the one table of the operations. driver/CMakeLists.txt reads its
// rows to write the export table of our Kestro.dll and the import library
// of the programs; driver/Kestro.h checks each row against its declaration;
// the simulator numbers and names its operations from it. Keep one row a
// line, in the form below: CMake reads the lines, and stops at one it cannot
// read.
#pragma once

// OPERATION(name, ordinal, argument bytes). The rows are not aligned in
// columns, so that a new row, however long its name, changes no other.
#define KESTRO_OPERATIONS(OPERATION) \
    OPERATION(OpenDriver, 5, 4) \
    OPERATION(CloseDriver, 6, 0) \
    OPERATION(GetCardInfo, 7, 16) \
    OPERATION(SetAIEvent, 13, 24) \
    OPERATION(PollAI, 28, 20) \
    OPERATION(ConfigAI, 32, 20) \
    OPERATION(StartAI, 35, 20) \
    OPERATION(StartScanAI, 36, 24) \
    OPERATION(GetAIBuffer, 37, 12) \
    OPERATION(StopAI, 39, 4) \
    OPERATION(ClearAIEvent, 44, 8)
