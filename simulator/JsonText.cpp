// JsonText.cpp - the JSON string of any bytes.
#include "simulator/JsonText.h"

#include <cstdint>

namespace kestro_sim {

namespace {

// The length of the valid UTF-8 sequence of more than one byte at text[i],
// or 0: a lead byte with the right number of continuation bytes, no overlong
// form, no surrogate, nothing above U+10FFFF.
size_t Utf8SequenceAt(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t n;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

void PutEscapedByte(std::string& out, uint8_t b)
{
    static const char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

}  // namespace

std::string JsonString(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (b >= 0x80) {
            size_t n = Utf8SequenceAt(text, i);
            if (n == 0) {
                PutEscapedByte(out, b);  // the byte as the character of its value
                ++i;
            } else {
                out.append(text, i, n);
                i += n;
            }
            continue;
        }
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20)
                PutEscapedByte(out, b);
            else
                out += static_cast<char>(b);
        }
        ++i;
    }
    out += '"';
    return out;
}

}  // namespace kestro_sim
