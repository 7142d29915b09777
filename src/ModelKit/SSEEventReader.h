#pragma once

#include "Support/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>

namespace pellox {

// Reads a server-sent-event stream as the pieces arrive, wherever the network
// split them, the way the event-stream standard reads one:
// - LF, CR and CRLF each end a line (a CR at the end of one piece and an LF at
//   the start of the next make one CRLF); a leading byte order mark is dropped;
// - "field: value" lines (one space after the colon dropped, a line without a
//   colon is a field with an empty value); lines starting with ":" are comments;
// - consecutive "data" lines are one event's data, joined with a line feed;
//   "event" names the event; "id", "retry" and unknown fields are ignored;
// - a blank line dispatches the event gathered so far (none without data), and
//   so does the end of the body, which some services send without one.
// The event the end of the body leaves open may have been cut inside: when its
// reader cannot decode it (DecodeError) it is dropped, as the standard drops
// an unfinished event, and the reader's end tells a cut reply (a lost
// connection) from a whole one. Every reader shares this rule through here.
// Events are handed out as bytes, so a character split between pieces is whole
// by the time the data is decoded.
class SSEEventReader {
public:
    struct Event {
        // The "event" field's value; empty when the event had none.
        QByteArrayView type;
        QByteArrayView data;
        // How many bytes past the end of `data` may be read (never written):
        // parsers that read ahead in blocks can then read the data in place.
        qsizetype readableAfter = 0;
    };

    // The bytes kept readable past data gathered in our own buffer.
    static constexpr qsizetype keptReadable = 64;

    // Calls `onEvent(const Event &)` for each event completed by `piece`. The
    // views are valid only during the call. `onEvent` returns false to stop;
    // the rest of the piece is then dropped and feed() returns false.
    template<typename OnEvent>
    bool feed(QByteArrayView piece, OnEvent &&onEvent);
    // The end of the body: its unterminated last line, then the event it
    // leaves open, if any; a DecodeError from that event is swallowed.
    template<typename OnEvent>
    void finish(OnEvent &&onEvent);

private:
    static constexpr char bom[] = "\xEF\xBB\xBF";

    // Where a line lies: in the piece being fed (which outlives the rest of
    // this feed), in m_partial (whose buffer the data may take over), or
    // elsewhere (to be copied).
    enum class LineIn { piece, partial, elsewhere };
    template<typename OnEvent>
    bool handleLine(QByteArrayView line, LineIn where, OnEvent &onEvent);
    template<typename OnEvent>
    bool dispatch(OnEvent &onEvent);
    // The data held as a view into the piece moves into our buffer before the
    // piece goes away.
    void keepPendingData();
    // Where the next line ends in `bytes` from `from`: the terminator's
    // position and length, or -1 when the rest holds none. A CR at the very end
    // counts as a terminator of length 1.
    static qsizetype findEnd(const char *bytes, qsizetype from, qsizetype size, qsizetype *terminatorLength);

    QByteArray m_partial;
    bool m_skipLeadingLF = false;
    // Bytes of a leading byte order mark seen so far; -1 once decided.
    int m_bomMatched = 0;

    QByteArray m_type;
    // The data gathered, from m_dataFrom on: a line taken over whole from
    // m_partial keeps its field name in front.
    QByteArray m_data;
    qsizetype m_dataFrom = 0;
    // The event's only data line so far, still inside the piece: most events
    // have one, and it is handed out without a copy.
    QByteArrayView m_pending;
    const char *m_pieceEnd = nullptr;
    bool m_pendingInPiece = false;
    bool m_hasData = false;
};

inline qsizetype SSEEventReader::findEnd(const char *bytes, qsizetype from, qsizetype size, qsizetype *terminatorLength)
{
    const char *start = bytes + from;
    const qsizetype rest = size - from;
    const void *lf = rest > 0 ? std::memchr(start, '\n', size_t(rest)) : nullptr;
    const qsizetype lfAt = lf ? static_cast<const char *>(lf) - bytes : size;
    const void *cr = lfAt > from ? std::memchr(start, '\r', size_t(lfAt - from)) : nullptr;
    if (cr) {
        const qsizetype crAt = static_cast<const char *>(cr) - bytes;
        *terminatorLength = (lf && crAt + 1 == lfAt) ? 2 : 1;
        return crAt;
    }
    if (lf) {
        *terminatorLength = 1;
        return lfAt;
    }
    return -1;
}

inline void SSEEventReader::keepPendingData()
{
    if (!m_pendingInPiece)
        return;
    m_data.truncate(0);
    m_dataFrom = 0;
    m_data.append(m_pending.data(), m_pending.size());
    m_pending = {};
    m_pendingInPiece = false;
}

template<typename OnEvent>
bool SSEEventReader::dispatch(OnEvent &onEvent)
{
    if (!m_hasData) {
        m_type.truncate(0);
        return true;
    }
    if (!m_pendingInPiece && m_data.capacity() - m_data.size() < keptReadable)
        m_data.reserve(m_data.size() + keptReadable);
    const Event event = m_pendingInPiece
        ? Event{QByteArrayView(m_type), m_pending, m_pieceEnd - (m_pending.data() + m_pending.size())}
        : Event{QByteArrayView(m_type), QByteArrayView(m_data).sliced(m_dataFrom), m_data.capacity() - m_data.size()};
    const bool goOn = onEvent(event);
    m_hasData = false;
    m_pendingInPiece = false;
    m_pending = {};
    m_type.truncate(0);
    m_data.truncate(0);
    m_dataFrom = 0;
    return goOn;
}

template<typename OnEvent>
bool SSEEventReader::handleLine(QByteArrayView line, LineIn where, OnEvent &onEvent)
{
    if (line.isEmpty())
        return dispatch(onEvent);
    if (line.front() == ':')
        return true;
    const void *colon = std::memchr(line.data(), ':', size_t(line.size()));
    const qsizetype nameLength = colon ? static_cast<const char *>(colon) - line.data() : line.size();
    const QByteArrayView name = line.first(nameLength);
    // Without a colon the value is empty, at the end of the line.
    QByteArrayView value = line.sliced(colon ? nameLength + 1 : nameLength);
    if (!value.isEmpty() && value.front() == ' ')
        value = value.sliced(1);
    if (name == "data") {
        if (!m_hasData) {
            m_hasData = true;
            if (where == LineIn::piece) {
                m_pending = value;
                m_pendingInPiece = true;
            } else if (where == LineIn::partial) {
                // The line's own buffer becomes the data's, without a copy.
                m_dataFrom = value.data() - line.data();
                m_data.swap(m_partial);
            } else {
                m_data.truncate(0);
                m_dataFrom = 0;
                m_data.append(value.data(), value.size());
            }
        } else {
            keepPendingData();
            m_data.append('\n');
            m_data.append(value.data(), value.size());
        }
    } else if (name == "event") {
        m_type.truncate(0);
        m_type.append(value.data(), value.size());
    }
    return true;
}

template<typename OnEvent>
bool SSEEventReader::feed(QByteArrayView piece, OnEvent &&onEvent)
{
    const char *bytes = piece.data();
    const qsizetype size = piece.size();
    m_pieceEnd = bytes + size;
    qsizetype from = 0;
    if (m_bomMatched >= 0) {
        qsizetype i = 0;
        while (i < size && m_bomMatched + i < 3 && bytes[i] == bom[m_bomMatched + i])
            ++i;
        if (m_bomMatched + i == 3) {
            from = i;
            m_bomMatched = -1;
        } else if (i == size) {
            m_bomMatched += int(i);
            return true;
        } else {
            // Not a mark after all: what looked like its start is text.
            m_partial.append(bom, m_bomMatched);
            m_bomMatched = -1;
        }
    }
    if (m_skipLeadingLF && from < size) {
        m_skipLeadingLF = false;
        if (bytes[from] == '\n')
            ++from;
    }
    bool goOn = true;
    while (goOn && from < size) {
        qsizetype terminator = 0;
        const qsizetype end = findEnd(bytes, from, size, &terminator);
        if (end < 0) {
            m_partial.append(bytes + from, size - from);
            break;
        }
        // A lone CR at the end of the piece may be the first half of a CRLF.
        if (terminator == 1 && bytes[end] == '\r' && end + 1 == size)
            m_skipLeadingLF = true;
        if (m_partial.isEmpty()) {
            goOn = handleLine(QByteArrayView(bytes + from, end - from), LineIn::piece, onEvent);
        } else {
            m_partial.append(bytes + from, end - from);
            goOn = handleLine(QByteArrayView(m_partial), LineIn::partial, onEvent);
            m_partial.truncate(0);
        }
        from = end + terminator;
    }
    keepPendingData();
    return goOn;
}

template<typename OnEvent>
void SSEEventReader::finish(OnEvent &&onEvent)
{
    if (m_bomMatched > 0)
        m_partial.append(bom, m_bomMatched);
    m_bomMatched = -1;
    if (!m_partial.isEmpty()) {
        const QByteArray last = m_partial;
        m_partial.truncate(0);
        if (!handleLine(QByteArrayView(last), LineIn::elsewhere, onEvent))
            return;
    }
    try {
        dispatch(onEvent);
    } catch (const DecodeError &) {
        // Cut inside its data: what came of it is no event.
    }
}

} // namespace pellox
