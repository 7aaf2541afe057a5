// SamplingRateTest.cpp - the conversion of a sampling-rate text to the rate
// in Hz, on its own: the rate of each text, and that the rate is what the
// programs' own runtime reads from the same text with atof.
#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "acquisition/SamplingRate.h"

#include <cfloat>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

struct RateCase {
    const char* what;
    std::string text;
    float rate;
};

const RateCase kRateCases[] = {
    {"5000", "5000", 5000.0f},
    {"exponent", "1e4", 10000.0f},
    {"capital E exponent", "1E4", 10000.0f},
    {"d exponent", "5d3", 5000.0f},
    {"D exponent with signs", "+1.5D+2", 150.0f},
    {"d exponent of 4", "1d4", 10000.0f},
    {"negative d exponent", "1.5d-1", 0.15f},
    {"a d without digits is no exponent", "5d", 5.0f},
    {"a second exponent letter ends the number", "1dd2", 1.0f},
    {"other letters are no exponent", "1q3", 1.0f},
    {"spaces before, unit after", "  5000Hz", 5000.0f},
    {"empty", "", 0.0f},
    {"letters", "abc", 0.0f},
    {"a d alone", "d3", 0.0f},
    {"negative", "-5", -5.0f},
    {"11 characters: the buffer's most", "12345.67891", 12345.67891f},
    {"12 characters: read whole, not as 250", "000000002500", 2500.0f},
    {"10000 characters", std::string(9996, '0') + "2500", 2500.0f},
    {"near the float's largest", "3.4e38", 3.4e38f},
    {"past the float's largest, below halfway to the next power", "3.40282356e38", FLT_MAX},
    {"beyond a float", "1e39", std::numeric_limits<float>::infinity()},
    {"negative beyond a float", "-1e39", -std::numeric_limits<float>::infinity()},
    {"beyond a float with d", "1d39", std::numeric_limits<float>::infinity()},
    {"beyond a double", "1e400", std::numeric_limits<float>::infinity()},
    // Only a decimal number counts, whatever else some runtime's atof reads.
    {"infinity text", "inf", 0.0f},
    {"nan text", "nan(1)", 0.0f},
    {"hexadecimal", "0x5e-", 0.0f},
    {"negative hexadecimal", "-0x10", -0.0f},
};

class SamplingRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(SamplingRate, IsTheRuntimesReadingOfTheText)
{
    const RateCase& c = GetParam();
    const std::string shown = "\"" + c.text.substr(0, 20) + "\"";
    const float rate = SamplingRateFromText(c.text);
    EXPECT_EQ(rate, c.rate) << shown;
    // These tests run on the programs' own runtime: its atof reads the
    // whole text to the same rate.
    EXPECT_EQ(rate, static_cast<float>(std::atof(c.text.c_str()))) << shown;
}

INSTANTIATE_TEST_SUITE_P(Each, SamplingRate, ::testing::ValuesIn(kRateCases), NameFromWhat());

} // namespace
