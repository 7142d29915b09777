/*
 * Reads one HTTP/1.1 request from bytes that arrive in pieces, and builds the bytes of the
 * replies. The reader is a state machine over one buffer: feed appends, readHead waits for the
 * blank line and picks the body stage from the headers, and readBody eats the buffer stage by
 * stage. Each step ends in incomplete, complete or refused, and feed keeps the first final answer.
 * The path and query helpers are separate functions that share no state with the reader.
 */
#include "CredentialKit/HTTPWire.h"

#include <QStringDecoder>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellox::HTTPWire {

namespace {

constexpr QByteArrayView lineEnd("\r\n");
// The length of four leaves out the closing NUL of the array.
const QByteArrayView terminator(headerTerminator, 4);
// A chunk-size line is a hex number and perhaps extensions: this is plenty.
constexpr qsizetype maxChunkSizeLine = 1024;

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so this assignment has to come
    // before hasError is asked. Without that check, bad bytes would pass as replacement
    // characters.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Strips just the two characters HTTP allows around a field value; QString::trimmed would also
// take other Unicode white space.
QString trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start).toString();
}

// Decimal with an optional sign; 0 when absent or not a number. A negative
// length counts as no body.
qsizetype contentLength(const QMap<QString, QString> &headers)
{
    bool ok = false;
    const qlonglong value = headers.value(u"content-length"_s).toLongLong(&ok);
    return ok && value > 0 ? qsizetype(value) : 0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Progress RequestReader::feed(const QByteArray &bytes)
{
    // Tested before the append, so bytes that follow a finished or refused request are not stored.
    if (m_final)
        return *m_final;
    m_buffer.append(bytes);
    Progress progress = m_stage == Stage::head ? readHead() : readBody();
    if (progress.state != Progress::State::incomplete)
        m_final = progress;
    return progress;
}

Progress RequestReader::refuse(int status, const QString &reason)
{
    Progress progress;
    progress.state = Progress::State::refused;
    progress.status = status;
    progress.reason = reason;
    return progress;
}

Progress RequestReader::incomplete() const
{
    Progress progress;
    // Stays true on every incomplete answer while the body is awaited, so the caller has to
    // remember whether it has already sent the interim reply.
    progress.expectsContinue = m_stage != Stage::head
        && m_request.headers.value(u"expect"_s).compare(u"100-continue"_s, Qt::CaseInsensitive) == 0;
    return progress;
}

Progress RequestReader::readHead()
{
    const qsizetype firstLineEnd = m_buffer.indexOf(lineEnd);
    // Covers a line that has ended too late and one that has not ended yet: with the default limit
    // of 8192, 9000 bytes without a line end are refused at once instead of being buffered
    // further.
    if ((firstLineEnd < 0 && m_buffer.size() > m_limits.maxRequestLine) || firstLineEnd > m_limits.maxRequestLine)
        return refuse(414, u"request line too long"_s);
    // A terminator may straddle two reads: look again from just before the new bytes.
    const qsizetype headEnd = m_buffer.indexOf(terminator, std::max<qsizetype>(0, m_scanFrom - 3));
    // Keeps the search from starting over on each read. With 100 bytes held, the next search
    // starts at 97, which still finds a terminator whose first three bytes came earlier.
    m_scanFrom = m_buffer.size();
    // Counts from the end of the request line to the blank line, or to the end of the buffer while
    // that is missing. A first line ending at 14 and a head ending at 50 give 36.
    const qsizetype headerBytes = (headEnd < 0 ? m_buffer.size() : headEnd) - std::max<qsizetype>(firstLineEnd, 0);
    if (firstLineEnd >= 0 && headerBytes > m_limits.maxHeaderBytes)
        return refuse(431, u"request headers too large"_s);
    if (headEnd < 0)
        return incomplete();

    // A head that is not valid UTF-8 leaves no lines, so it skips the loop below and fails the
    // request line check with a 400.
    const auto head = strictUtf8(QByteArrayView(m_buffer).first(headEnd));
    const QStringList lines = head ? head->split(u"\r\n"_s) : QStringList();
    // A lone CR or LF inside a line, or a line folded onto the one before
    // (obs-fold), would let a client add fields, or a second request, that
    // other readers of the same bytes see differently.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.contains(u'\r') || line.contains(u'\n'))
            return refuse(400, u"malformed request"_s);
        if (i > 0 && (line.startsWith(u' ') || line.startsWith(u'\t')))
            return refuse(400, u"malformed request"_s);
    }
    // Method and target are enough; a third part, the version, is not looked at.
    const QStringList requestLine = lines.value(0).split(u' ', Qt::SkipEmptyParts);
    if (requestLine.size() < 2)
        return refuse(400, u"malformed request"_s);
    m_request.method = requestLine[0];
    m_request.path = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Only the first colon divides the line, so "Host: localhost:8080" keeps its port in the
        // value. Lines without a colon are skipped.
        const qsizetype colon = line.indexOf(u':');
        if (line.isEmpty() || colon < 0)
            continue;
        m_request.headers.insert(trimmedSpacesAndTabs(QStringView(line).first(colon)).toLower(),
                                 trimmedSpacesAndTabs(QStringView(line).sliced(colon + 1)));
    }
    // From here on the buffer starts with the body, which every body stage relies on.
    m_buffer.remove(0, headEnd + terminator.size());
    m_scanFrom = 0;

    // Looked at before Content-Length, which is ignored when a transfer coding is given. A list
    // such as "gzip, chunked" is refused as well.
    const QString coding = m_request.headers.value(u"transfer-encoding"_s).trimmed().toLower();
    if (!coding.isEmpty()) {
        // Only chunked, and only as the last coding, tells where the body ends.
        if (coding != u"chunked")
            return refuse(501, u"unsupported transfer coding"_s);
        m_stage = Stage::chunkSize;
    } else {
        m_expectedLength = contentLength(m_request.headers);
        // The declared length is judged before the body has arrived, so an oversized upload is not
        // buffered first.
        if (m_expectedLength > m_limits.maxBodyBytes)
            return refuse(413, u"request body too large"_s);
        m_stage = Stage::lengthBody;
    }
    // Goes straight on, because the read that ended the head may already hold part or all of the
    // body.
    return readBody();
}

Progress RequestReader::readBody()
{
    // A break leaves only the switch, so the loop runs the next stage on the bytes still held. One
    // read can thus finish several chunks.
    for (;;) {
        switch (m_stage) {
        // Must not be entered in the head stage: nothing here would move it on, and the loop would
        // not end.
        case Stage::head:
        case Stage::done:
            break;
        case Stage::lengthBody:
            // With an expected length of 0, as for a plain GET, this passes at once and the
            // request is complete.
            if (m_buffer.size() < m_expectedLength)
                return incomplete();
            // Bytes past the declared length are not part of this request.
            m_request.body = m_buffer.first(m_expectedLength);
            m_buffer.clear();
            m_stage = Stage::done;
            break;
        case Stage::chunkSize: {
            const qsizetype end = m_buffer.indexOf(lineEnd);
            if (end < 0) {
                if (m_buffer.size() > maxChunkSizeLine)
                    return refuse(400, u"malformed chunked body"_s);
                return incomplete();
            }
            QByteArray sizeText = m_buffer.first(end);
            // An extension after the size is ignored: "1a;name=x" leaves "1a", which is 26 bytes.
            if (const qsizetype extension = sizeText.indexOf(';'); extension >= 0)
                sizeText.truncate(extension);
            sizeText = sizeText.trimmed();
            bool ok = false;
            const qulonglong size = sizeText.toULongLong(&ok, 16);
            // The number conversion accepts a leading sign, which a chunk size may not have, so
            // signs are refused separately.
            if (!ok || sizeText.isEmpty() || sizeText.startsWith('+') || sizeText.startsWith('-'))
                return refuse(400, u"malformed chunked body"_s);
            // Compares with the room left instead of adding, so a huge size cannot overflow. This
            // check also keeps m_body within the limit, so the difference is not negative, and
            // makes the cast below fit.
            if (size > qulonglong(m_limits.maxBodyBytes - m_body.size()))
                return refuse(413, u"request body too large"_s);
            m_buffer.remove(0, end + lineEnd.size());
            m_chunkRemaining = qsizetype(size);
            m_stage = size == 0 ? Stage::trailers : Stage::chunkData;
            break;
        }
        case Stage::chunkData:
            // Chunk data is counted, not searched, since it may itself contain a line end. The
            // chunk stays in the buffer until its closing CRLF is there too.
            if (m_buffer.size() < m_chunkRemaining + lineEnd.size())
                return incomplete();
            if (QByteArrayView(m_buffer).sliced(m_chunkRemaining, lineEnd.size()) != lineEnd)
                return refuse(400, u"malformed chunked body"_s);
            m_body.append(QByteArrayView(m_buffer).first(m_chunkRemaining));
            m_buffer.remove(0, m_chunkRemaining + lineEnd.size());
            m_stage = Stage::chunkSize;
            break;
        case Stage::trailers: {
            // Trailer fields are read past and dropped; the blank line ends the body.
            const qsizetype end = m_buffer.indexOf(lineEnd);
            if (end < 0) {
                // Earlier trailer lines count as well, so many short lines meet the same limit as
                // one long line.
                if (m_trailerBytes + m_buffer.size() > m_limits.maxHeaderBytes)
                    return refuse(431, u"request headers too large"_s);
                return incomplete();
            }
            m_trailerBytes += end + lineEnd.size();
            if (m_trailerBytes > m_limits.maxHeaderBytes)
                return refuse(431, u"request headers too large"_s);
            m_buffer.remove(0, end + lineEnd.size());
            // A line end at position 0 is the blank line; any other line is dropped and the stage
            // stays the same.
            if (end == 0) {
                m_request.body = std::exchange(m_body, {});
                m_buffer.clear();
                m_stage = Stage::done;
            }
            break;
        }
        }
        if (m_stage == Stage::done) {
            Progress progress;
            progress.state = Progress::State::complete;
            progress.request = m_request;
            return progress;
        }
    }
}

std::optional<Request> parse(const QByteArray &bytes)
{
    RequestReader reader;
    // A refusal and a request cut short both come back as none; a caller that must tell them apart
    // needs the reader itself.
    Progress progress = reader.feed(bytes);
    if (progress.state != Progress::State::complete)
        return std::nullopt;
    return std::move(progress.request);
}

// "%41" → "A"; none when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    // Works on bytes, because one character may take several escapes: "%C3%A9" gives two bytes
    // that only together decode to "é".
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        // Both digits must be there: "%4" at the end gives none.
        if (i + 2 >= raw.size())
            return std::nullopt;
        const int high = hexDigit(raw[i + 1]);
        const int low = hexDigit(raw[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return strictUtf8(bytes);
}

std::optional<QStringList> segmentsBelow(const QStringList &segments)
{
    QStringList kept;
    for (const QString &segment : segments) {
        // An escaped slash, backslash or dot means to be read as a separator or
        // a climb by a server that decodes again: never passed on. Nor is a
        // backslash, which leaves here escaped and some servers take as a slash.
        const QString lower = segment.toLower();
        if (lower.contains(u"%2f"_s) || lower.contains(u"%5c"_s) || lower.contains(u"%2e"_s) || segment.contains(u'\\'))
            return std::nullopt;
        if (segment == u"." || segment.isEmpty())
            continue;
        // "a", "b", "..", "c" leaves "a" and "c"; a ".." with nothing kept would climb above the
        // start, so the whole path is refused.
        if (segment == u"..") {
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept.append(percentDecoded(segment).value_or(segment));
    }
    return kept;
}

QMap<QString, QString> parseQuery(const QString &text)
{
    QMap<QString, QString> query;
    for (const QString &piece : text.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(u'=');
        QStringList parts;
        if (equals < 0)
            parts = {piece};
        else
            parts = QStringList{piece.first(equals), piece.sliced(equals + 1)};
        // Dropping empty parts turns "=x" into the key x with an empty value, and makes "=" vanish
        // altogether.
        parts.removeAll(QString());
        if (parts.isEmpty())
            continue;
        // Decoded after the split, so an escaped "&" or "=" stays data: "a=%26" gives a the value
        // "&".
        const QString key = percentDecoded(parts[0]).value_or(parts[0]);
        const QString value = parts.size() > 1 ? percentDecoded(parts[1]).value_or(parts[1]) : QString(u""_s);
        query.insert(key, value);
    }
    return query;
}

QString reasonPhrase(int status)
{
    switch (status) {
    case 200: return u"OK"_s;
    case 400: return u"Bad Request"_s;
    case 401: return u"Unauthorized"_s;
    case 403: return u"Forbidden"_s;
    case 404: return u"Not Found"_s;
    case 408: return u"Request Timeout"_s;
    case 413: return u"Content Too Large"_s;
    case 414: return u"URI Too Long"_s;
    case 431: return u"Request Header Fields Too Large"_s;
    case 501: return u"Not Implemented"_s;
    case 502: return u"Bad Gateway"_s;
    case 503: return u"Service Unavailable"_s;
    // Unlisted codes get a general phrase: 204 gives "OK", 500 gives "Error".
    default: return status < 400 ? u"OK"_s : u"Error"_s;
    }
}

QByteArray response(int status, const QString &body)
{
    // Encoded first, since Content-Length counts bytes and not characters: "é" is one character
    // but two bytes.
    const QByteArray bytes = body.toUtf8();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status).toUtf8() + "\r\n";
    head += "Content-Type: application/json; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head + bytes;
}

QByteArray continueResponse()
{
    return QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n");
}

} // namespace pellox::HTTPWire
