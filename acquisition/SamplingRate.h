// SamplingRate.h - the conversion of a sampling-rate text to the rate in Hz.
// Plain C++ without the windowing platform, so that it can be checked on its
// own; ReadSamplingRate takes the edit's text and converts it with this.
#pragma once

#include <string>

// Converts `text` the way the rate edit's text is read: copied with its
// terminating NUL into a 12-byte buffer (through a buffer as large as the
// text when it is 12 characters or longer), its leading decimal number (blanks,
// sign, digits with an optional point, an optional exponent after `e`, `E`,
// `d` or `D`) converted with the runtime's decimal text to double conversion
// and narrowed to the nearest float (infinity beyond the float's range, as
// the rounding to nearest gives it): the reading of the programs' own runtime
// (the Windows C runtime's atof), the same on every runtime. A text that does
// not start with a decimal number gives 0: "inf", "nan" and "0x10" among them.
float SamplingRateFromText(const std::string& text);
