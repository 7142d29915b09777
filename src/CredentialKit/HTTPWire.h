#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The small piece of HTTP/1.1 the credential proxy speaks: one request per
// connection read from a client, one whole response written back.
namespace pellox::HTTPWire {

inline constexpr char headerTerminator[] = "\r\n\r\n";

struct Request {
    QString method{};
    // The request target as sent, query included.
    QString path{};
    // Names lower-cased, values trimmed; a later field of a name replaces an earlier one.
    QMap<QString, QString> headers{};
    QByteArray body{};

    friend bool operator==(const Request &, const Request &) = default;
};

// What a client may make the proxy hold for one request.
struct Limits {
    qsizetype maxRequestLine = 8 * 1024;
    // The header lines after the request line, up to the blank line.
    qsizetype maxHeaderBytes = 64 * 1024;
    qsizetype maxBodyBytes = 32 * 1024 * 1024;
};

// Where reading one request stands.
struct Progress {
    enum class State {
        // More bytes are needed.
        incomplete,
        // `request` holds the whole request.
        complete,
        // The request cannot be served: answer `status` with `reason` and close.
        refused,
    };
    State state = State::incomplete;
    std::optional<Request> request{};
    int status = 0;
    QString reason{};
    // Incomplete with the head read: the client sent "Expect: 100-continue"
    // and waits for the interim answer before it sends the body.
    bool expectsContinue = false;
};

// Reads one request from bytes as they arrive. The head is parsed once, the
// body is either Content-Length bytes or a chunked body decoded as it comes,
// so a large upload costs one pass, not one per read.
class RequestReader {
public:
    explicit RequestReader(Limits limits = {}) : m_limits(limits) {}

    // Appends `bytes` and says where the request stands. Once complete or
    // refused, the answer stays the same whatever follows.
    Progress feed(const QByteArray &bytes);

    // Whether the head (request line and header fields) has been read.
    bool headRead() const { return m_stage != Stage::head; }

    // Bytes held so far (what a client has made us keep).
    qsizetype bufferedBytes() const { return m_buffer.size() + m_body.size(); }

private:
    enum class Stage { head, lengthBody, chunkSize, chunkData, trailers, done };

    Progress readHead();
    Progress readBody();
    Progress refuse(int status, const QString &reason);
    Progress incomplete() const;

    Limits m_limits;
    QByteArray m_buffer;
    Stage m_stage = Stage::head;
    qsizetype m_scanFrom = 0;
    Request m_request;
    qsizetype m_expectedLength = 0;
    qsizetype m_chunkRemaining = 0;
    qsizetype m_trailerBytes = 0;
    QByteArray m_body;
    std::optional<Progress> m_final;
};

// A complete request in `bytes` (bounded by the default limits; a chunked body
// is decoded), or none while the bytes do not yet hold one or cannot be read.
std::optional<Request> parse(const QByteArray &bytes);

// "%41" → "A"; none when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text);

// The segments of a request path below the place it is served from (empty
// ones left out), each percent-decoded once (a malformed escape is kept as
// written), "." dropped and ".." taking back the segment before it. None when
// the path climbs above its start, or a segment holds an escaped slash,
// backslash or dot ("%2f", "%5c", "%2e" in either case) or a backslash.
std::optional<QStringList> segmentsBelow(const QStringList &segments);

// "a=1&b=&=x&d" → {a: 1, b: "", x: "", d: ""}: percent-escapes decoded (a
// malformed one leaves its part as written), "+" kept, later keys win.
QMap<QString, QString> parseQuery(const QString &text);

// A whole response: status line, JSON content type, the body's byte count,
// "Connection: close", then the body as UTF-8.
QByteArray response(int status, const QString &body);

// The interim answer to "Expect: 100-continue".
QByteArray continueResponse();

QString reasonPhrase(int status);

} // namespace pellox::HTTPWire
