// Fuzz target: the reader of a dialog's initialisation data. Any bytes give
// the records a plain reading finds, never a read beyond the data (the input
// lies in a heap block of exactly its size, watched by AddressSanitizer).
#include "frame/InitData.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Reference {
    std::vector<InitDataItem> items;
    bool complete = false;
    uint64_t endMark = 0;  // when complete: the offset of the end mark
};

// The records read plainly, with 64-bit offsets that cannot wrap.
Reference ReadPlainly(const unsigned char* data, uint64_t size)
{
    Reference r;
    uint64_t at = 0;
    while (at + 2 <= size) {
        const int control = data[at] + 256 * data[at + 1];
        if (control == 0) {
            r.complete = true;
            r.endMark = at;
            return r;
        }
        if (at + 6 > size)
            return r;
        uint64_t count = 0;
        for (int b = 3; b >= 0; --b)
            count = count * 256 + data[at + 2 + b];
        if (at + 6 + count > size)
            return r;
        std::string text;
        for (uint64_t i = 0; i < count && data[at + 6 + i] != 0; ++i)
            text += static_cast<char>(data[at + 6 + i]);
        r.items.push_back(InitDataItem{control, text});
        at += 6 + count;
    }
    return r;
}

bool SameItems(const std::vector<InitDataItem>& a, const std::vector<InitDataItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].control != b[i].control || a[i].text != b[i].text)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
    for (std::size_t i = 0; i < size; ++i)
        copy[i] = data[i];
    // size 0: a pointer to a block whose one byte is not part of the data.
    const InitDataResult result = ParseInitData(size == 0 ? copy.get() + 1 : copy.get(), size);
    const Reference expected = ReadPlainly(copy.get(), size);
    Require(result.complete == expected.complete, "complete differs from a plain reading");
    Require(SameItems(result.items, expected.items), "the records differ from a plain reading");
    for (const InitDataItem& item : result.items) {
        Require(item.control > 0 && item.control <= 0xFFFF, "a control number outside 1 to 65535");
        Require(item.text.find('\0') == std::string::npos, "a text with a NUL");
    }

    // Data cut within its end mark keeps the records and is incomplete.
    if (expected.complete) {
        const InitDataResult cut = ParseInitData(copy.get(), static_cast<std::size_t>(expected.endMark + 1));
        Require(!cut.complete && SameItems(cut.items, result.items), "data cut in its end mark");
    }
    const InitDataResult none = ParseInitData(nullptr, size);
    Require(none.items.empty() && !none.complete, "no data gave records");
    return 0;
}
