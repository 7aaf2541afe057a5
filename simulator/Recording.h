// A recording: samples in volts taken at a rate of their own, one column per
// channel, that a channel plays back in a loop. Read from a plain text or
// CSV file (see simulator/README.md); the reader is plain C++ and reads only
// the text it is given.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kestro_sim {

struct Recording {
    double rate = 1.0;  // rows per second
    size_t columns = 0;
    std::vector<float> values;  // row r, column c at r * columns + c

    size_t Rows() const { return columns == 0 ? 0 : values.size() / columns; }

    // Column `column` at `t` seconds: row r is at r / rate, values between
    // two rows are interpolated linearly, and after the last row the
    // recording starts again (the last row runs into the first over one
    // row's time), so its loop lasts rows / rate seconds.
    double ValueAt(size_t column, double t) const;
};

struct RecordingParse {
    bool ok = false;
    std::shared_ptr<const Recording> recording;
    std::string error;  // when !ok: "<file>:<line>: <what is wrong>"
};

// Parses the text of a recording file; `fileName` only names it in the error.
RecordingParse ParseRecording(const std::string& text, const std::string& fileName);

}  // namespace kestro_sim
