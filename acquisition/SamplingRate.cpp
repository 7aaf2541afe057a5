// SamplingRate.cpp - see SamplingRate.h.
#include "acquisition/SamplingRate.h"

#include <cstdlib>
#include <cstring>
#include <vector>

float SamplingRateFromText(const std::string& text)
{
    // A rate of up to 11 characters is converted from the 12-byte buffer. A
    // longer text is converted whole, through a buffer as large as it is:
    // someone who types a long number means all of it.
    char rateText[12];
    std::vector<char> longText;
    char* buffer = rateText;
    if (text.size() >= sizeof rateText) {
        longText.resize(text.size() + 1);
        buffer = longText.data();
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<float>(std::atof(buffer));
}
