// io.h for the host build of the fuzz targets: the runtime's file number
// calls, with no operating-system handle behind any file.
#pragma once

#include <cstdint>
#include <cstdio>

inline int _fileno(std::FILE* stream) { return fileno(stream); }
inline intptr_t _get_osfhandle(int) { return -1; }
