// Fuzz target: text from outside as a JSON string of the timeline. Any bytes
// give a string that a JSON parser reads; where the bytes are valid UTF-8
// (as the parser's own writer judges them) it reads back as those bytes.
#include "simulator/JsonText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool IsValidUtf8(const std::string& text)
{
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string escaped = kestro_sim::JsonString(text);
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(escaped);
    } catch (const nlohmann::json::parse_error& e) {
        Fail("the escaped text " + Shown(escaped) + " is not JSON: " + e.what());
    }
    Require(parsed.is_string(), [&] { return Shown(escaped) + " is not a JSON string"; });
    const std::string& back = parsed.get_ref<const std::string&>();
    if (IsValidUtf8(text))
        Require(back == text, [&] { return Shown(text) + " reads back as " + Shown(back); });
    else
        Require(back.size() > text.size(), [&] { return "a byte that is not UTF-8 in " + Shown(text) + " was lost"; });
    return 0;
}
