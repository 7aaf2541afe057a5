// The recording file: a rate line, then one row of samples per line.
#include "simulator/Recording.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "simulator/TextLines.h"

namespace kestro_sim {

namespace {

// At most this many values in one ReadRecording (64 MB of floats), whatever the
// file's size.
constexpr size_t kMaxValues = size_t(16) << 20;

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlankBetweenWords(s[b]))
        ++b;
    while (e > b && IsBlankBetweenWords(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The fields of one row: split at commas when the line has any (each field
// trimmed, so "1.5, -2" is two fields and "1,,2" has an empty one), else at
// runs of blanks.
std::vector<std::string> SplitRow(const std::string& line)
{
    std::vector<std::string> fields;
    if (line.find(',') != std::string::npos) {
        size_t pos = 0;
        for (;;) {
            size_t comma = line.find(',', pos);
            fields.push_back(Trim(line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos)));
            if (comma == std::string::npos)
                break;
            pos = comma + 1;
        }
        return fields;
    }
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && IsBlankBetweenWords(line[i]))
            ++i;
        size_t start = i;
        while (i < n && !IsBlankBetweenWords(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// A decimal number, whole text, that a float holds: strtod alone would also
// read hexadecimal, "inf" and "nan" on some runtimes and not on others, and a
// double beyond the float's range would play back as an infinity.
bool ParseNumber(const std::string& s, double& out)
{
    if (!IsDecimalNumber(s))
        return false;
    const char* p = s.c_str();
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p || *end != '\0' || !(std::fabs(v) <= std::numeric_limits<float>::max()))
        return false;
    out = v;
    return true;
}

class RecordingParser {
public:
    explicit RecordingParser(const std::string& fileName) : m_fileName(fileName) {}

    RecordingParse Run(const std::string& text)
    {
        RecordingParse result;
        auto recording = std::make_shared<Recording>();
        m_recording = recording.get();
        std::string error;
        int lineNo = ForEachLine(text, [&](const std::string& line, int n) {
            if (ParseStatement(line, error))
                return true;
            result.error = m_fileName + ":" + std::to_string(n) + ": " + error;
            return false;
        });
        if (!result.error.empty())
            return result;
        if (!m_haveRate || recording->values.empty()) {
            result.error =
                m_fileName + ":" + std::to_string(lineNo) + ": " +
                (m_haveRate ? "the recording has no rows of samples" : "the recording has no rate=<Hz> line");
            return result;
        }
        result.ok = true;
        result.recording = std::move(recording);
        return result;
    }

private:
    bool ParseStatement(std::string line, std::string& error)
    {
        if (line.find('\0') != std::string::npos) {
            error = "the line holds a NUL byte";
            return false;
        }
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = Trim(line);
        if (line.empty())
            return true;
        if (!m_haveRate)
            return Rate(line, error);
        std::vector<std::string> fields = SplitRow(line);
        std::vector<double> row(fields.size());
        size_t numbers = 0;
        for (size_t c = 0; c < fields.size(); ++c)
            numbers += ParseNumber(fields[c], row[c]);
        if (numbers == 0 && m_recording->columns == 0 && !m_haveHeader) {
            // A first row with no number at all is a header of column names.
            m_haveHeader = true;
            m_headerColumns = fields.size();
            return true;
        }
        for (size_t c = 0; c < fields.size(); ++c) {
            if (!ParseNumber(fields[c], row[c])) {
                error = fields[c].empty() ? "no value in column " + std::to_string(c)
                                          : "bad value " + Quote(fields[c]) + " in column " + std::to_string(c) +
                                                " (a number of volts)";
                return false;
            }
        }
        size_t expected = m_recording->columns != 0 ? m_recording->columns : m_haveHeader ? m_headerColumns : 0;
        if (expected != 0 && row.size() != expected) {
            error = "a row of " + std::to_string(row.size()) + " values, where the " +
                    (m_recording->columns != 0 ? std::string("first row has ") : std::string("header names ")) +
                    std::to_string(expected);
            return false;
        }
        if (m_recording->values.size() + row.size() > kMaxValues) {
            error = "more than " + std::to_string(kMaxValues) + " values";
            return false;
        }
        m_recording->columns = row.size();
        for (double v : row)
            m_recording->values.push_back(static_cast<float>(v));
        return true;
    }

    // The first statement: rate=<Hz>, the rows' own sample rate.
    bool Rate(const std::string& line, std::string& error)
    {
        const std::string key = "rate=";
        if (line.compare(0, key.size(), key) != 0) {
            error = "expected rate=<Hz> before the first row, found " + Quote(line);
            return false;
        }
        std::string value = Trim(line.substr(key.size()));
        double d = 0;
        if (!ParseNumber(value, d) || !(d > 0.0) || d > 1e9) {
            error = "bad value " + Quote(value) + " for Rate (above 0, at most 1000000000 Hz)";
            return false;
        }
        m_recording->rate = d;
        m_haveRate = true;
        return true;
    }

    std::string m_fileName;
    Recording* m_recording = nullptr;
    bool m_haveRate = false;
    bool m_haveHeader = false;
    size_t m_headerColumns = 0;
};

}  // namespace

double Recording::ValueAt(size_t column, double t) const
{
    const size_t n = Rows();
    if (n == 0 || column >= columns)
        return 0.0;
    double position = std::fmod(t * rate, static_cast<double>(n));
    if (position < 0.0)
        position += static_cast<double>(n);
    if (!(position >= 0.0 && position < static_cast<double>(n)))
        position = 0.0;  // NaN, or fmod's rounding
    const size_t row = static_cast<size_t>(position);
    const double fraction = position - static_cast<double>(row);
    const double a = values[row * columns + column];
    const double b = values[((row + 1) % n) * columns + column];
    return a + fraction * (b - a);
}

RecordingParse ParseRecording(const std::string& text, const std::string& fileName)
{
    return RecordingParser(fileName).Run(text);
}

}  // namespace kestro_sim
