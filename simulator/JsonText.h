// Text from outside (model names, file paths, messages) as a JSON string,
// whatever bytes it holds. Plain C++, so the fuzz target builds it too.
#pragma once

#include <string>

namespace kestro_sim {

// `text` in double quotes, escaped: '"', '\' and the control characters
// below 0x20 as their short escapes or \u00XX; every byte that is not part of
// a valid UTF-8 sequence as \u00XX of that byte. The result is valid JSON and
// valid UTF-8, and a valid UTF-8 text reads back as itself.
std::string JsonString(const std::string& text);

}  // namespace kestro_sim
