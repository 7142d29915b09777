#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>
#include <utility>

namespace pellox {

// Cuts a byte stream into lines as the pieces arrive, wherever the network
// split them: LF, CR and CRLF each end a line (a CR at the end of one piece and
// an LF at the start of the next make one CRLF). Lines are handed out as bytes,
// so a character split between pieces is whole by the time a line is decoded.
class SSELineReader {
public:
    // Calls `onLine(QByteArrayView)` for each line completed by `piece`, without
    // its terminator. A view is valid only during the call. `onLine` returns
    // false to stop; the rest of the piece is then dropped and feed() returns false.
    template<typename OnLine>
    bool feed(QByteArrayView piece, OnLine &&onLine);
    // The unterminated last line, if any, at the end of the stream.
    template<typename OnLine>
    void finish(OnLine &&onLine);

private:
    // Where the next line ends in `bytes` from `from`: the terminator's
    // position and length, or -1 when the rest holds none. A CR at the very end
    // counts as a terminator of length 1.
    static qsizetype findEnd(const char *bytes, qsizetype from, qsizetype size, qsizetype *terminatorLength);

    QByteArray m_partial;
    bool m_skipLeadingLF = false;
};

inline qsizetype SSELineReader::findEnd(const char *bytes, qsizetype from, qsizetype size, qsizetype *terminatorLength)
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

template<typename OnLine>
bool SSELineReader::feed(QByteArrayView piece, OnLine &&onLine)
{
    const char *bytes = piece.data();
    const qsizetype size = piece.size();
    qsizetype from = 0;
    if (m_skipLeadingLF && size > 0) {
        m_skipLeadingLF = false;
        if (bytes[0] == '\n')
            from = 1;
    }
    while (from < size) {
        qsizetype terminator = 0;
        const qsizetype end = findEnd(bytes, from, size, &terminator);
        if (end < 0) {
            m_partial.append(bytes + from, size - from);
            return true;
        }
        // A lone CR at the end of the piece may be the first half of a CRLF.
        if (terminator == 1 && bytes[end] == '\r' && end + 1 == size)
            m_skipLeadingLF = true;
        bool goOn;
        if (m_partial.isEmpty()) {
            goOn = onLine(QByteArrayView(bytes + from, end - from));
        } else {
            m_partial.append(bytes + from, end - from);
            goOn = onLine(QByteArrayView(m_partial));
            m_partial.clear();
        }
        if (!goOn)
            return false;
        from = end + terminator;
    }
    return true;
}

template<typename OnLine>
void SSELineReader::finish(OnLine &&onLine)
{
    if (m_partial.isEmpty())
        return;
    const QByteArray last = std::exchange(m_partial, QByteArray());
    onLine(QByteArrayView(last));
}

} // namespace pellox
