// OwnStepsProgram.h - what the steps of the test-only program "ownsteps"
// noted, one line per step run, in order (OwnStepsProgram.cpp).
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> OwnStepsLog;
