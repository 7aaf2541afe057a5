// BoardFile.cpp - the board file's parser: statements, settings and their
// limits, and the message that names the line of the first fault.
#include "simulator/BoardFile.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "simulator/TextLines.h"

namespace kestro_sim {

namespace {

// Turns the text of a board file into a configuration of boards, channel signals and failure
// rules, or into one message naming the place of the fault. Each line is cut into tokens, its
// first word picks the statement, and the statement's method checks the key=value settings before
// adding to the shared m_config. Order matters: a signal line refers to a board by its position
// among the board lines above it. Recordings are fetched through a caller-supplied reader and
// shared between the channels that play them.
const char* const kOpNames[kOpCount] = {
#define KESTRO_OP_NAME(name, ordinal, argumentBytes) "Qlem_" #name,
    KESTRO_OPERATIONS(KESTRO_OP_NAME)
#undef KESTRO_OP_NAME
};

// The quoted flag keeps text apart from keywords: board "noname" has a model called noname, while
// board noname has no name at all.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits one line into tokens: runs of non-blanks, or text between double
// quotes; '#' outside quotes starts a comment. Returns false on an
// unterminated quote.
bool Tokenize(const std::string& line, std::vector<Token>& tokens)
{
    size_t i = 0, n = line.size();
    while (i < n) {
        char c = line[i];
        if (IsBlankBetweenWords(c)) {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        Token t;
        // A quote opens quoted text only at the start of a token. Inside a run it is an ordinary
        // character, so key="x" is one unquoted token whose value includes the quotes.
        if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                return false;
            t.text = line.substr(i + 1, end - i - 1);
            t.quoted = true;
            i = end + 1;
        } else {
            size_t start = i;
            // A '#' ends the run even without a blank before it: amp=2#low gives amp=2 and the
            // rest is comment.
            while (i < n && !IsBlankBetweenWords(line[i]) && line[i] != '#')
                ++i;
            t.text = line.substr(start, i - start);
        }
        tokens.push_back(t);
    }
    return true;
}

// Decimal or 0x-prefixed hexadecimal, whole text, at most `max`. The text
// starts with a digit: strtoull would skip leading white space and take a sign.
bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t& out)
{
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return false;
    const char* p = s.c_str();
    char* end = nullptr;
    errno = 0;
    // The base is chosen here rather than by strtoull, which would read a leading 0 as octal: 010
    // is ten, 0x10 is sixteen. A bare 0x is read in base 10, stops at the x and is refused.
    unsigned long long v =
        std::strtoull(p, &end, s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 16 : 10);
    // On overflow strtoull returns the largest value, which would pass when max is UINT64_MAX, so
    // errno must be tested as well. It is cleared above because a successful call does not reset
    // it.
    if (errno != 0 || end == p || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

// A finite number, whole text: decimal, or 0x-prefixed hexadecimal digits.
// strtod alone would also take leading white space and, on some runtimes,
// hexadecimal fractions and exponents, so the same file would read
// differently from one machine to another.
bool ParseDouble(const std::string& s, double& out)
{
    uint64_t whole = 0;
    // Hexadecimal goes through the integer parser, so 0x10 gives 16.0 while 0x1p3, which strtod
    // could read as 8, is refused.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        if (!ParseUnsigned(s, UINT64_MAX, whole))
            return false;
        out = static_cast<double>(whole);
        return true;
    }
    if (!IsDecimalNumber(s))
        return false;
    const char* p = s.c_str();
    char* end = nullptr;
    double v = std::strtod(p, &end);
    // A number too large for a double comes back as infinity and is refused here, so the callers'
    // range checks see finite values.
    if (end == p || *end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// Splits at the first '=', so a=b=c gives key a and value b=c. The value may be empty but the key
// may not, and a quoted token is never a setting. On false, key and value are left untouched.
bool SplitSetting(const Token& t, std::string& key, std::string& value)
{
    if (t.quoted)
        return false;
    size_t eq = t.text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    key = t.text.substr(0, eq);
    value = t.text.substr(eq + 1);
    return true;
}

// Reads one board file. Boards, rules and cached recordings pile up in the members, so a second
// file needs a new Parser.
class Parser {
public:
    // The file name is copied, but the reader is held by reference and must outlive the Parser.
    Parser(const std::string& fileName, const FileReader& readFile) : m_fileName(fileName), m_readFile(readFile) {}

    ParseResult Run(const std::string& text)
    {
        ParseResult result;
        std::string error;
        ForEachLine(text, [&](const std::string& line, int lineNo) {
            // Kept for ReadRecording, which names this line when a recording it plays is faulty.
            m_lineNo = lineNo;
            if (ParseStatement(line, error))
                return true;
            // A fault inside a recording names the recording's own file and line.
            result.error =
                !m_recordingError.empty() ? m_recordingError : m_fileName + ":" + std::to_string(lineNo) + ": " + error;
            return false;
        });
        // The message doubles as the failure flag. The configuration is copied into the result
        // only past this point, so a failed parse never hands out a half-read one.
        if (!result.error.empty())
            return result;
        result.ok = true;
        result.config = m_config;
        return result;
    }

private:
    bool ParseStatement(const std::string& line, std::string& error)
    {
        // The number parsers take the first NUL as the end of the text, so a NUL let through here
        // could hide whatever follows it in a value.
        if (line.find('\0') != std::string::npos) {
            error = "the line holds a NUL byte";
            return false;
        }
        std::vector<Token> tokens;
        if (!Tokenize(line, tokens)) {
            error = "unterminated quoted text";
            return false;
        }
        // A blank line or one holding just a comment is valid and adds nothing.
        if (tokens.empty())
            return true;
        const Token& head = tokens[0];
        if (!head.quoted && head.text == "board")
            return ParseBoard(tokens, error);
        if (!head.quoted && head.text == "signal")
            return ParseSignal(tokens, error);
        if (!head.quoted && head.text == "fail")
            return ParseFail(tokens, error);
        error = "unknown statement " + Quote(head.text) + " (expected board, signal or fail)";
        return false;
    }

    // A board's number is its position in m_config.boards, counted from 0. It is built in a local
    // copy and appended once its whole line is good; settings not given keep the template's
    // values, and a repeated one takes its last value.
    bool ParseBoard(const std::vector<Token>& tokens, std::string& error)
    {
        if (m_config.boards.size() >= 65535) {
            error = "more than 65535 boards";
            return false;
        }
        Board b = DefaultBoardTemplate();
        if (tokens.size() < 2 || (!tokens[1].quoted && tokens[1].text != "noname")) {
            error = "board needs a quoted model name or noname first";
            return false;
        }
        if (tokens[1].quoted) {
            b.name = tokens[1].text;
        } else {
            b.name.clear();
            b.hasName = false;
        }
        for (size_t i = 2; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (!t.quoted && t.text == "unreadable") {
                b.readable = false;
                continue;
            }
            std::string key, value;
            if (!SplitSetting(t, key, value)) {
                error = "expected key=value or unreadable, found " + Quote(t.text);
                return false;
            }
            uint64_t u = 0;
            double d = 0;
            // Sets the message and returns false, so a branch can refuse a value in one return
            // statement. It captures by reference and thus reports the key and value of the
            // current token.
            auto bad = [&](const char* what) {
                error = "bad value " + Quote(value) + " for " + key + " (" + what + ")";
                return false;
            };
            if (key == "channels") {
                if (!ParseUnsigned(value, 65535, u))
                    return bad("0 to 65535");
                b.channels = static_cast<uint16_t>(u);
            } else if (key == "bits") {
                // ParseUnsigned has an upper limit only, so the lower one is tested here: bits=0
                // parses but is refused.
                if (!ParseUnsigned(value, 24, u) || u < 1)
                    return bad("1 to 24");
                b.bits = static_cast<int>(u);
            } else if (key == "maxrate") {
                if (!ParseDouble(value, d) || d < 1.0 || d > 1e8)
                    return bad("1 to 100000000 Hz");
                b.maxRate = d;
            } else if (key == "conversion_us") {
                if (!ParseDouble(value, d) || d <= 0.0 || d > 1e6)
                    return bad("above 0, at most 1000000");
                b.conversionUs = d;
            } else if (key == "model") {
                if (!ParseUnsigned(value, 0xFFFFFFFFull, u))
                    return bad("0 to 0xFFFFFFFF");
                b.model = static_cast<uint32_t>(u);
            } else if (key == "vendor" || key == "device" || key == "subvendor" || key == "subdevice") {
                if (!ParseUnsigned(value, 0xFFFF, u))
                    return bad("0 to 0xFFFF");
                // One range check serves the four 16-bit identifiers; the reference picks the
                // field that the key names, and 0xFFFF is the largest value it can hold without
                // loss.
                uint16_t& field = key == "vendor"      ? b.vendor
                                  : key == "device"    ? b.device
                                  : key == "subvendor" ? b.subVendor
                                                       : b.subDevice;
                field = static_cast<uint16_t>(u);
            } else if (key == "subaux") {
                if (!ParseUnsigned(value, 0xFF, u))
                    return bad("0 to 0xFF");
                b.subAux = static_cast<uint8_t>(u);
            } else {
                error = "unknown board setting " + Quote(key);
                return false;
            }
        }
        m_config.boards.push_back(b);
        return true;
    }

    // Goes over the settings three times: to find the channel, to reset it if a recording is asked
    // for, and to apply the values. That makes their order on the line free. The changes are made
    // to a copy that is stored only after the last check.
    bool ParseSignal(const std::vector<Token>& tokens, std::string& error)
    {
        bool haveBoard = false, haveChannel = false;
        uint64_t boardNo = 0, channel = 0;
        // Board and channel first: the other settings change that channel's signal.
        for (size_t i = 1; i < tokens.size(); ++i) {
            std::string key, value;
            if (!SplitSetting(tokens[i], key, value)) {
                error = "expected key=value, found " + Quote(tokens[i].text);
                return false;
            }
            if (key == "board") {
                if (!ParseUnsigned(value, 65535, boardNo)) {
                    error = "bad value " + Quote(value) + " for board";
                    return false;
                }
                haveBoard = true;
            } else if (key == "channel") {
                if (!ParseUnsigned(value, 65535, channel)) {
                    error = "bad value " + Quote(value) + " for channel";
                    return false;
                }
                haveChannel = true;
            }
        }
        if (!haveBoard || !haveChannel) {
            error = "signal needs board= and channel=";
            return false;
        }
        // The highest valid number is one below the count: board=2 needs three board lines above.
        if (boardNo >= m_config.boards.size()) {
            error = "signal for board " + std::to_string(boardNo) + ", which no board line above describes";
            return false;
        }
        Board& b = m_config.boards[boardNo];
        if (channel >= b.channels) {
            error = "signal for channel " + std::to_string(channel) + " of board " + std::to_string(boardNo) +
                    ", which has " + std::to_string(b.channels) + " channels";
            return false;
        }
        // Starts from the channel's present signal, so settings that the line leaves out keep
        // their values.
        Signal s = b.SignalOf(static_cast<unsigned>(channel));
        // A recording is played as it is: no scaling, offset or noise unless
        // this line gives them.
        for (size_t i = 1; i < tokens.size(); ++i) {
            std::string key, value;
            // The result can be ignored here and in the next loop, because the first loop has
            // already refused any token that is not key=value.
            SplitSetting(tokens[i], key, value);
            // The reset has its own pass so that it cannot wipe a value given earlier on the line:
            // amp=2 wave=recorded keeps the 2.
            if (key == "wave" && value == "recorded")
                s = Signal{Wave::Recorded, 0.0, 1.0, 0.0, 0.0, nullptr, 0};
        }
        std::string shapeKey;  // the last of freq, amp, offset, noise given
        bool haveFreq = false, haveColumn = false;
        std::string file;
        // Without column= a channel plays the column of its own number: channel 3 plays column 3.
        uint64_t column = channel;
        for (size_t i = 1; i < tokens.size(); ++i) {
            std::string key, value;
            SplitSetting(tokens[i], key, value);
            double d = 0;
            if (key == "board" || key == "channel")
                continue;
            if (key == "file") {
                if (value.empty()) {
                    error = "file= needs the path of a recording";
                    return false;
                }
                file = value;
            } else if (key == "column") {
                if (!ParseUnsigned(value, 65535, column)) {
                    error = "bad value " + Quote(value) + " for column (0 to 65535)";
                    return false;
                }
                haveColumn = true;
            } else if (key == "wave") {
                if (value == "sine")
                    s.wave = Wave::Sine;
                else if (value == "triangle")
                    s.wave = Wave::Triangle;
                else if (value == "square")
                    s.wave = Wave::Square;
                else if (value == "sawtooth")
                    s.wave = Wave::Sawtooth;
                else if (value == "dc")
                    s.wave = Wave::Dc;
                else if (value == "counter")
                    s.wave = Wave::Counter;
                else if (value == "recorded")
                    s.wave = Wave::Recorded;
                else {
                    error = "unknown wave " + Quote(value);
                    return false;
                }
            } else if (key == "freq" || key == "amp" || key == "offset" || key == "noise") {
                // Frequency and noise cannot be negative, while amplitude and offset may be; the
                // 1e9 limit applies to the size in either direction.
                bool nonNegative = key == "freq" || key == "noise";
                if (!ParseDouble(value, d) || (nonNegative && d < 0.0) || std::fabs(d) > 1e9) {
                    error = "bad value " + Quote(value) + " for " + key;
                    return false;
                }
                (key == "freq" ? s.freq : key == "amp" ? s.amp : key == "offset" ? s.offset : s.noise) = d;
                shapeKey = key;
                haveFreq = haveFreq || key == "freq";
            } else {
                error = "unknown signal setting " + Quote(key);
                return false;
            }
        }
        // Tested after the loop because wave= may come last on the line. Only settings on this
        // line count: an amplitude left from an earlier line does not make wave=counter fail.
        if (s.wave == Wave::Counter && !shapeKey.empty()) {
            error = "a counter takes no " + shapeKey + " (its samples are their own numbers)";
            return false;
        }
        if (s.wave != Wave::Recorded && (!file.empty() || haveColumn)) {
            error = "file= and column= go with wave=recorded";
            return false;
        }
        if (s.wave == Wave::Recorded) {
            if (haveFreq) {
                error = "a recording has a rate of its own: no freq";
                return false;
            }
            // A line saying wave=recorded has just cleared the recording and must name a file. A
            // later line without wave= may leave the file out and go on with the recording the
            // channel already has.
            if (file.empty() && !s.recording) {
                error = "wave=recorded needs file=";
                return false;
            }
            // Loads and tests in one step; on null, ReadRecording has already set the message,
            // either in error or in m_recordingError.
            if (!file.empty() && !(s.recording = ReadRecording(file, error)))
                return false;
            // A new file or an explicit column= sets the column. Otherwise the earlier choice
            // stays, so a later line with just amp=0.5 does not move the channel back to the
            // column of its own number.
            if (!file.empty() || haveColumn)
                s.column = static_cast<size_t>(column);
            // Also catches the default column: channel 5 with a recording of two columns fails
            // unless column= is 0 or 1.
            if (s.column >= s.recording->columns) {
                error = "no column " + std::to_string(s.column) + " in a recording of " +
                        std::to_string(s.recording->columns) + " column" + (s.recording->columns == 1 ? "" : "s") +
                        " (columns count from 0)";
                return false;
            }
        }
        b.signals[static_cast<unsigned>(channel)] = s;
        return true;
    }

    // Reads a rule made of an operation, a status and a call number, and appends it, so rules stay
    // in file order.
    bool ParseFail(const std::vector<Token>& tokens, std::string& error)
    {
        if (tokens.size() < 2 || tokens[1].quoted) {
            error = "fail needs an operation name";
            return false;
        }
        int op = -1;
        // The name must match in full, Qlem_ prefix and letter case included; op stays -1 when
        // nothing matches.
        for (int i = 0; i < kOpCount; ++i)
            if (tokens[1].text == kOpNames[i])
                op = i;
        if (op < 0) {
            error = "unknown operation " + Quote(tokens[1].text);
            return false;
        }
        // The zeros are placeholders: both settings are required below, and each refuses 0.
        FailRule rule{static_cast<Op>(op), 0, 0, false};
        bool haveStatus = false, haveCall = false;
        for (size_t i = 2; i < tokens.size(); ++i) {
            std::string key, value;
            if (!SplitSetting(tokens[i], key, value)) {
                error = "expected key=value, found " + Quote(tokens[i].text);
                return false;
            }
            uint64_t u = 0;
            if (key == "status") {
                if (!ParseUnsigned(value, 0xFFFF, u) || u == 0) {
                    error = "bad value " + Quote(value) + " for status (1 to 0xFFFF: a failure is never 0)";
                    return false;
                }
                rule.status = static_cast<uint16_t>(u);
                haveStatus = true;
            } else if (key == "call") {
                std::string n = value;
                // The plus is cut off before the number is parsed: 3+ gives call 3 with andLater
                // set, 3 gives call 3 alone. A lone + leaves empty text, which ParseUnsigned
                // refuses.
                if (!n.empty() && n.back() == '+') {
                    rule.andLater = true;
                    n.pop_back();
                }
                if (!ParseUnsigned(n, 0xFFFFFFFFull, u) || u == 0) {
                    error = "bad value " + Quote(value) + " for call (N or N+, N from 1)";
                    return false;
                }
                rule.call = static_cast<uint32_t>(u);
                haveCall = true;
            } else {
                error = "unknown fail setting " + Quote(key);
                return false;
            }
        }
        if (!haveStatus || !haveCall) {
            error = "fail needs status= and call=";
            return false;
        }
        m_config.failures.push_back(rule);
        return true;
    }

    // The recording at `file` (as the board file names it), read once however
    // many channels play it.
    std::shared_ptr<const Recording> ReadRecording(const std::string& file, std::string& error)
    {
        // The resolved path is the cache key, so the same file spelled in two ways is read twice.
        const std::string path = RecordingPath(m_fileName, file);
        auto known = m_recordings.find(path);
        if (known != m_recordings.end())
            return known->second;
        std::string text;
        if (!m_readFile(path, text)) {
            error = "the recording " + Quote(path) + " cannot be read";
            return nullptr;
        }
        RecordingParse parsed = ParseRecording(text, path);
        if (!parsed.ok) {
            // Kept apart from error because Run would put the board file's name and line in front;
            // this message already starts with the recording's own fault and mentions the board
            // file's line at its end.
            m_recordingError =
                parsed.error + " (a recording that " + m_fileName + ":" + std::to_string(m_lineNo) + " plays)";
            return nullptr;
        }
        // The signals and this map share ownership, so a recording lives on in the configuration
        // after the Parser is gone.
        m_recordings[path] = parsed.recording;
        return parsed.recording;
    }

    std::string m_fileName;
    const FileReader& m_readFile;
    SimConfig m_config;
    int m_lineNo = 0;
    std::string m_recordingError;  // the whole message of a fault inside a recording
    std::map<std::string, std::shared_ptr<const Recording>> m_recordings;  // by path
};

}  // namespace

// The value indexes the table directly, without a range check, so the operation list must stand in
// the order of the Op values. The text is static and must not be freed.
const char* OpName(Op op)
{
    return kOpNames[static_cast<int>(op)];
}

// Reads in binary mode, so line ends and NUL bytes arrive unchanged. On failure text keeps its old
// content.
bool ReadTextFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    // The limit is 16777216 bytes: a file of exactly that size is read, one byte more is refused.
    const std::streamsize kLimit = 16 << 20;
    std::vector<char> chunk(65536);
    std::streamsize total = 0;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last, short read puts the stream in a failed state but still delivers bytes, so
        // gcount decides how much to keep: 70000 bytes come as 65536 and then 4464.
        std::streamsize got = in.gcount();
        total += got;
        if (total > kLimit)
            return false;
        buffer.write(chunk.data(), got);
    }
    // Reaching the end sets the eof and fail flags, so only bad tells a real read error from a
    // normal finish.
    if (in.bad())
        return false;
    text = buffer.str();
    return true;
}

std::string RecordingPath(const std::string& boardFile, const std::string& path)
{
    // The cast is needed because isalpha is undefined for negative char values. A drive letter
    // with a colon is enough to count as absolute, with or without a slash after it.
    bool absolute = (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
                    (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
    if (absolute)
        return path;
    size_t slash = boardFile.find_last_of("/\\");
    return slash == std::string::npos ? path : boardFile.substr(0, slash + 1) + path;
}

// The Parser is a temporary that ends with the call, so nothing is carried from one file to the
// next.
ParseResult ParseBoardFile(const std::string& text, const std::string& fileName, const FileReader& readFile)
{
    return Parser(fileName, readFile).Run(text);
}

// The same parse with recordings read from disk by ReadTextFile, and so held to its size limit.
ParseResult ParseBoardFile(const std::string& text, const std::string& fileName)
{
    return ParseBoardFile(text, fileName, ReadTextFile);
}

}  // namespace kestro_sim
