// TapRows.h - the tap's CSV rows formatted from a run's records: a row for
// each sample delivered, and at each close the reference rows of the signal
// that was there over each channel's span.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/Boards.h"
#include "simulator/TimelineRecord.h"

namespace kestro_sim {

class TapRows {
public:
    // The header line.
    void Begin();
    // The rows of a delivery, whose samples are in `batch`; other records have none.
    void Add(const TimelineRecord& record, const TimelineBatch& batch);
    // The reference rows of what was delivered since the last close, from
    // the signals of `boards`. A long span is made in parts: it returns
    // false once the text has grown past its limit, to be written before the
    // next call goes on where this one stopped; true when all are made.
    bool Reference(const std::vector<Board>& boards);
    // Whether spans wait for their reference rows.
    bool HasSpans() const { return !m_closed && !m_spans.empty(); }

    // The text formatted since it was last written and cleared.
    std::string& Text() { return m_text; }

    // How far it has formatted, to go back to when a record is formatted
    // again: the text's length and where the reference rows stand. The
    // spans need no copy: a delivery formatted again leaves them as they
    // were, and they are only cleared at the next record after their close.
    struct Mark {
        size_t text = 0;
        size_t spanAt = 0;
        uint64_t rowAt = 0;
        bool closed = false;
    };
    Mark Where() const { return Mark{m_text.size(), m_spanAt, m_rowAt, m_closed}; }
    // Back to `mark`; a text already shorter (written and cleared since) is
    // left as it is.
    void Restore(const Mark& mark);

private:
    // The span of one acquired channel's delivered samples since the last close.
    struct Span {
        uint16_t board;
        uint16_t channel;
        double first, last;  // tap times, seconds
        double offset;       // from tap time to signal time
    };

    void ForgetClosedSpans();

    std::string m_text;
    std::vector<Span> m_spans;
    bool m_closed = false;  // m_spans have their reference rows
    size_t m_spanAt = 0;    // the span whose reference rows are being made
    uint64_t m_rowAt = 0;   // and its next row
};

}  // namespace kestro_sim
