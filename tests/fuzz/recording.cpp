// Fuzz target: the reader of a recorded signal's file. Any text gets a
// defined outcome: a recording of whole rows at a finite positive rate whose
// playback stays between the smallest and largest value of its column; or an
// error that names a line of the text.
#include "tests/fuzz/FuzzCheck.h"
#include "simulator/Recording.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const std::string kFileName = "rec.csv";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const kestro_sim::RecordingParse result = kestro_sim::ParseRecording(text, kFileName);

    if (!result.ok) {
        std::size_t lines = 1;
        for (const char c : text)
            lines += c == '\n';
        const long line = NamedLine(result.error, kFileName);
        Require(line >= 1 && static_cast<std::size_t>(line) <= lines, [&] {
            return "error " + Shown(result.error) + " names no line of the text (it has " + std::to_string(lines) +
                   ")";
        });
        return 0;
    }

    Require(result.error.empty(), "an accepted recording with an error message");
    Require(result.recording != nullptr, "an accepted recording without its samples");
    const kestro_sim::Recording& r = *result.recording;
    Require(std::isfinite(r.rate) && r.rate > 0, [&] { return "accepted the rate " + std::to_string(r.rate); });
    Require(r.columns >= 1 && r.Rows() >= 1 && r.values.size() == r.Rows() * r.columns,
            "an accepted recording that is not whole rows");
    // Playback interpolates between neighbouring Rows (the last runs into the
    // first), so it never leaves the range of its column's values.
    const double times[] = {0.0, 0.37 / r.rate, 1.5 / r.rate, (r.Rows() - 0.25) / r.rate, 1e6 / r.rate, -2.5};
    for (std::size_t c = 0; c < std::min<std::size_t>(r.columns, 4); ++c) {
        float low = r.values[c], high = r.values[c];
        for (std::size_t row = 0; row < r.Rows(); ++row) {
            low = std::min(low, r.values[row * r.columns + c]);
            high = std::max(high, r.values[row * r.columns + c]);
        }
        Require(std::isfinite(low) && std::isfinite(high), "an accepted recording with a value that is no number");
        for (double t : times) {
            const double v = r.ValueAt(c, t);
            const double slack = 1e-9 * std::max({1.0, std::fabs(static_cast<double>(low)), std::fabs(static_cast<double>(high))});
            Require(v >= low - slack && v <= high + slack, [&] {
                return "column " + std::to_string(c) + " plays " + std::to_string(v) + " at " + std::to_string(t) +
                       " s, outside its values " + std::to_string(low) + " to " + std::to_string(high);
            });
        }
    }
    return 0;
}
