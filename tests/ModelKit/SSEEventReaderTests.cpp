// The event-stream framing every model reader shares, against the standard's
// interpretation rules, with each stream fed whole and cut at every byte.

#include "ModelKit/SSEEventReader.h"
#include "Support/Error.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <string>
#include <utility>

using namespace pellox;

namespace {

using Events = QList<std::pair<QByteArray, QByteArray>>;  // type, data

Events readInPieces(const QByteArray &stream, const QList<qsizetype> &cuts)
{
    Events events;
    SSEEventReader reader;
    const auto onEvent = [&](const SSEEventReader::Event &event) {
        events.append({event.type.toByteArray(), event.data.toByteArray()});
        return true;
    };
    qsizetype from = 0;
    QList<qsizetype> ends = cuts;
    ends.append(stream.size());
    for (const qsizetype end : ends) {
        reader.feed(QByteArrayView(stream).sliced(from, end - from), onEvent);
        from = end;
    }
    reader.finish(onEvent);
    return events;
}

} // namespace

TEST(SSEEventReader, ReadsEventsAsTheStandardDefinesThemCutAnywhere)
{
    struct Case {
        const char *name;
        QByteArray stream;
        Events events;
    };
    const QList<Case> cases{
        {"data lines joined with a line feed", "data: {\"a\":\ndata: 1}\n\n", {{"", "{\"a\":\n1}"}}},
        {"event names its event, then resets", "event: ping\ndata: x\n\ndata: y\n\n", {{"ping", "x"}, {"", "y"}}},
        {"id, retry, unknown fields and comments ignored",
         ": hello\nid: 7\nretry: 10\nfoo: bar\ndata: x\n: between\n\n", {{"", "x"}}},
        {"one space after the colon dropped, no more", "data:x\n\ndata:  y\n\n", {{"", "x"}, {"", " y"}}},
        {"a field without a colon has an empty value", "data\ndata\n\n", {{"", "\n"}}},
        {"an empty data line still makes an event", "data:\n\n", {{"", ""}}},
        {"blank lines without data dispatch nothing", "\n\nevent: lonely\n\ndata: z\n\n", {{"", "z"}}},
        {"LF, CR and CRLF each end a line", "data: a\r\rdata: b\r\n\r\ndata: c\n\n", {{"", "a"}, {"", "b"}, {"", "c"}}},
        {"the last event dispatched without a blank line", "data: a\n\ndata: b\ndata: c", {{"", "a"}, {"", "b\nc"}}},
        {"a leading byte order mark dropped", "\xEF\xBB\xBF" "data: a\n\n", {{"", "a"}}},
        {"only a leading one", "data: \xEF\xBB\xBF\n\n", {{"", "\xEF\xBB\xBF"}}},
        {"a field name is matched exactly", "Data: a\ndata : b\ndata: c\n\n", {{"", "c"}}},
        {"characters stay whole across any cut", "data: café ☕ 😀\n\n", {{"", "café ☕ 😀"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readInPieces(c.stream, {}), c.events);
        QList<qsizetype> everyByte;
        for (qsizetype cut = 1; cut < c.stream.size(); ++cut) {
            everyByte.append(cut);
            EXPECT_EQ(readInPieces(c.stream, {cut}), c.events) << "cut at " << cut;
        }
        EXPECT_EQ(readInPieces(c.stream, everyByte), c.events) << "one byte at a time";
    }
}

TEST(SSEEventReader, StoppingDropsTheRestOfThePiece)
{
    SSEEventReader reader;
    QByteArrayList seen;
    const auto onEvent = [&](const SSEEventReader::Event &event) {
        seen.append(event.data.toByteArray());
        return event.data != "stop";
    };
    EXPECT_FALSE(reader.feed("data: a\n\ndata: stop\n\ndata: b\n\n", onEvent));
    EXPECT_EQ(seen, (QByteArrayList{"a", "stop"}));
}

TEST(SSEEventReader, AnEventTheBodyCutInsideIsDroppedWhenItsReaderCannotDecodeIt)
{
    // The reader decodes each event; "{" alone stands for JSON cut off.
    QByteArrayList read;
    const auto onEvent = [&](const SSEEventReader::Event &event) {
        if (event.data == "{")
            throw DecodeError(QStringLiteral("cut"));
        read.append(event.data.toByteArray());
        return true;
    };
    SSEEventReader cut;
    cut.feed("data: a\n\ndata: {", onEvent);
    EXPECT_NO_THROW(cut.finish(onEvent));
    EXPECT_EQ(read, QByteArrayList{"a"});

    // A whole event that does not decode is its reader's failure, as before.
    SSEEventReader whole;
    EXPECT_THROW(whole.feed("data: {\n\n", onEvent), DecodeError);
}
