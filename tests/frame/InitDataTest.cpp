// InitDataTest.cpp - reading a dialog's initialisation data: well-formed
// records in order, and a defined outcome for data that is cut short or
// malformed (the records before the fault are kept, nothing is read beyond
// the data).
#include <gtest/gtest.h>

#include "frame/InitData.h"

#include <string>
#include <vector>

namespace {

// Builds the bytes of one record.
std::vector<unsigned char> Record(int control, const std::string& bytes, long long count = -1)
{
    // A negative count means the true length of the bytes. Any other count is written as given, so
    // a record can claim more bytes than it has. The parameter is a long long so that 0xFFFFFFFF
    // arrives as 4294967295 and not as -1.
    const unsigned long n = count < 0 ? static_cast<unsigned long>(bytes.size()) : static_cast<unsigned long>(count);
    // Both numbers go low byte first: control 1002 (0x03EA) becomes EA 03, and a count of 6
    // becomes 06 00 00 00.
    std::vector<unsigned char> out = {static_cast<unsigned char>(control & 0xFF),
                                      static_cast<unsigned char>(control >> 8),
                                      static_cast<unsigned char>(n),
                                      static_cast<unsigned char>(n >> 8),
                                      static_cast<unsigned char>(n >> 16),
                                      static_cast<unsigned char>(n >> 24)};
    for (char b : bytes)
        out.push_back(static_cast<unsigned char>(b));
    return out;
}

std::vector<unsigned char> Join(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A control number of 0 ends the data, and no count follows it.
const std::vector<unsigned char> kEnd = {0, 0};

// One input with the records expected from it; complete is true only where the reader gets to the
// end mark.
struct Case {
    const char* what;
    std::vector<unsigned char> data;
    std::vector<std::pair<int, std::string>> items;
    bool complete;
};

TEST(InitData, ReadsRecordsInOrderAndStopsSafelyAtFaults)
{
    using namespace std::string_literals;
    // The s suffix keeps the NULs inside a literal, so "ab\0zz\0"s has six bytes. The first case
    // is spelled out by hand and so does not depend on Record. In the 4 GB case, 6 + 0xFFFFFFFF
    // would wrap to 5 in 32 bits and seem to fit the six bytes of data.
    const Case cases[] = {
        {"the resource compiler's own example",
         {0xea, 0x03, 0x06, 0x00, 0x00, 0x00, 0x61, 0x62, 0x09, 0x63, 0x64, 0x00, 0x00, 0x00},
         {{1002, "ab\tcd"}},
         true},
        {"two selectors, in order",
         Join({Record(1001, "00:x\0"s), Record(1003, "0:Low(\t)\0"s), Record(1001, "01:y\0"s), kEnd}),
         {{1001, "00:x"}, {1003, "0:Low(\t)"}, {1001, "01:y"}},
         true},
        {"empty data", {}, {}, false},
        {"only the end mark", kEnd, {}, true},
        {"no end mark", Record(1001, "a\0"s), {{1001, "a"}}, false},
        {"a count past the end", Join({Record(1001, "a\0"s), Record(1002, "bc\0"s, 1000)}), {{1001, "a"}}, false},
        {"a count of 4 GB", Join({Record(1002, "", 0xFFFFFFFFLL)}), {}, false},
        {"a text without its NUL is taken whole", Join({Record(1001, "abc"), kEnd}), {{1001, "abc"}}, true},
        {"a NUL ends the text early", Join({Record(1001, "ab\0zz\0"s), kEnd}), {{1001, "ab"}}, true},
        {"a record cut inside its count", {0xe9, 0x03, 0x05, 0x00}, {}, false},
        {"one odd byte after a record", Join({Record(1001, "a\0"s), {0x07}}), {{1001, "a"}}, false},
    };
    for (const Case& c : cases) {
        const InitDataResult r = ParseInitData(c.data.data(), c.data.size());
        // Pairs compare with ==, so one check covers number, text and order.
        std::vector<std::pair<int, std::string>> got;
        for (const InitDataItem& item : r.items)
            got.emplace_back(item.control, item.text);
        EXPECT_EQ(got, c.items) << c.what;
        EXPECT_EQ(r.complete, c.complete) << c.what;
    }
}

TEST(InitData, NullDataAndMissingResourceGiveNoItems)
{
    // The size of 10 makes the null pointer itself the case under test.
    EXPECT_TRUE(ParseInitData(nullptr, 10).items.empty());
    const InitDataResult missing = LoadInitData(GetModuleHandleA(nullptr), 4321);
    EXPECT_TRUE(missing.items.empty());
    // A missing resource counts as complete, unlike empty data, which lacks its end mark.
    EXPECT_TRUE(missing.complete);
}

} // namespace
