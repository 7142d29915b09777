// Which notebook cells are artifacts, their index entries, and the index's
// order and counts.
#include "AppModel/Workspace/ArtifactIndex.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Builds a display output whose bundle holds one representation per given type, all with the same
// payload "x", so a verdict can only come from the type names. An empty list gives a bundle with
// no representation at all.
Output data(const QStringList &types)
{
    MimeBundle bundle;
    for (const QString &type : types)
        bundle.setRepresentation(type, JSONValue::string(u"x"_s));
    return Output(bundle);
}

Output interactive()
{
    // The content is JSON null with no height hint, so a cell holding this output qualifies by
    // being interactive and not by what it carries.
    return Output(InteractivePayload{.rendererID = {}, .content = InteractiveContent::json(JSONValue::null()),
                                     .heightHint = std::nullopt});
}

Output stream()
{
    // The text looks like HTML on purpose: a stream must stay unindexed even when its characters
    // resemble markup.
    return Output(Stream{.channel = Stream::Channel::standardOutput, .text = u"<html>"_s});
}

QDateTime at(int minute)
{
    // UTC keeps the dates independent of the machine's time zone. The minute must stay within 0 to
    // 59, or QTime is invalid and the ordering checks lose their meaning.
    return QDateTime(QDate(2026, 3, 1), QTime(12, minute), Qt::UTC);
}

Cell cell(CellKind kind, QList<Output> outputs, std::optional<QDateTime> createdAt = std::nullopt,
          const QString &source = {})
{
    // Each call draws a fresh id, so two cells built from equal arguments can still be told apart.
    return Cell{QUuid::createUuid(), std::move(kind), source, std::nullopt, std::move(outputs), {}, std::move(createdAt)};
}

// ArtifactRef has no equality of its own.
auto fields(const ArtifactRef &r)
{
    // The tuple holds references into r, so it must be compared while that entry is still alive.
    return std::tie(r.id, r.sessionID, r.sessionTitle, r.directory, r.title, r.symbol, r.createdAt);
}

TEST(ArtifactRule, WhichOutputsMakeACellAnArtifact)
{
    struct Case {
        const char *label;
        Output output;
        bool indexed;
    };
    // One qualifying type is enough, whatever stands beside it: plain text with markdown is
    // indexed, plain text with JSON is not. Type names match by exact case, so TEXT/HTML fails
    // where text/html passes.
    const Case cases[] = {
        {"interactive, whatever it holds", interactive(), true},
        {"HTML", data({u"text/html"_s}), true},
        {"PNG", data({u"image/png"_s}), true},
        {"JPEG", data({u"image/jpeg"_s}), true},
        {"SVG", data({u"image/svg+xml"_s}), true},
        {"chart", data({u"application/vnd.pellox.chart+json"_s}), true},
        {"markdown", data({u"text/markdown"_s}), true},
        {"plain text beside markdown", data({u"text/plain"_s, u"text/markdown"_s}), true},
        {"plain text and JSON", data({u"text/plain"_s, u"application/json"_s}), false},
        {"code", data({u"application/vnd.pellox.code+json"_s}), false},
        {"a type in other letters", data({u"TEXT/HTML"_s}), false},
        {"no representation", data({}), false},
        {"stream", stream(), false},
        {"error", Output(ExecError{.name = u"ValueError"_s, .message = u"<b>"_s, .traceback = {}}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isIndexedOutput(c.output), c.indexed) << c.label;
}

TEST(ArtifactRefs, OneEntryPerQualifyingCellInCellOrder)
{
    const QUuid session = QUuid::createUuid();
    // The first cell holds a stream and two images yet must give one entry. Cells 1 and 2 give
    // none: one has only plain text and JSON, the other no outputs.
    const QList<Cell> cells = {
        cell(CellKind::code(), {stream(), data({u"image/png"_s}), data({u"image/png"_s})}, at(5)),
        cell(CellKind::code(), {data({u"text/plain"_s, u"application/json"_s})}, at(6)),
        cell(CellKind::markdown(), {}, at(7)),
        cell(CellKind::code(), {data({u"application/vnd.pellox.chart+json"_s})}, std::nullopt),
        cell(CellKind::richDoc(), {data({u"text/markdown"_s})}, at(1), u"reports/q1.md"_s),
        cell(CellKind::custom(u"board"_s), {interactive()}, at(2)),
        cell(CellKind::code(), {data({u"text/html"_s})}, at(3), u"# Title: Revenue\nshow()"_s),
    };
    const QList<ArtifactRef> refs = artifactRefs(cells, session, u"Sales"_s, u"/home/u/sales"_s, at(0));

    struct Expected {
        // Position in cells, not in refs: the expected positions run 0, 3, 4, 5, 6 because cells 1
        // and 2 are skipped.
        qsizetype cell;
        QString title;
        QString symbol;
        QDateTime createdAt;
    };
    const Expected expected[] = {
        {0, u"Image"_s, u"photo"_s, at(5)},
        {3, u"Chart"_s, u"chart.bar"_s, at(0)}, // no date of its own: the fallback
        {4, u"q1.md"_s, u"doc.text"_s, at(1)},
        {5, u"Document"_s, u"cube"_s, at(2)},
        {6, u"Revenue"_s, u"chart.bar"_s, at(3)},
    };
    // Stops the test on a wrong count, since the loop below runs over refs and would read past the
    // end of expected if there were more.
    ASSERT_EQ(refs.size(), std::size(expected));
    for (qsizetype i = 0; i < refs.size(); ++i) {
        const Expected &e = expected[i];
        const ArtifactRef want{cells[e.cell].id, session, u"Sales"_s, u"/home/u/sales"_s, e.title, e.symbol, e.createdAt};
        EXPECT_EQ(fields(refs[i]), fields(want)) << "entry " << i;
    }

    EXPECT_TRUE(artifactRefs({}, session, u"Sales"_s, std::nullopt, at(0)).isEmpty());
    // Cell 0 qualifies, so its entry exists and shows that an absent directory stays absent.
    const auto saved = artifactRefs(cells.mid(0, 1), session, u"Sales"_s, std::nullopt, at(0));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].directory, std::nullopt);
}

TEST(ArtifactIndex, NewestFirstStableAndCountedPerSession)
{
    const QUuid disk = QUuid::createUuid();
    const QUuid liveA = QUuid::createUuid();
    const QUuid liveB = QUuid::createUuid();
    // The fresh id is what lets the order check distinguish entries that share a session and a
    // date.
    const auto entry = [](QUuid session, QDateTime createdAt) {
        return ArtifactRef{QUuid::createUuid(), session, {}, std::nullopt, {}, {}, createdAt};
    };
    // The saved sessions' entries, then each live session's in notebook order.
    const QList<ArtifactRef> entries = {
        entry(disk, at(10)),  // 0
        entry(disk, at(30)),  // 1
        entry(liveA, at(10)), // 2: same date as 0, after it
        entry(liveA, at(20)), // 3
        entry(liveA, at(20)), // 4: two cells dated by their session keep their order
        entry(liveB, at(40)), // 5
    };
    const ArtifactIndex index = indexArtifacts(entries);
    // Each value is the position in entries expected at that place. By minute that reads 40, 30,
    // 20, 20, 10, 10; the ties 3 before 4 and 0 before 2 keep their input order, even across
    // sessions.
    const qsizetype order[] = {5, 1, 3, 4, 0, 2};
    ASSERT_EQ(index.artifacts.size(), entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        EXPECT_EQ(index.artifacts[i].id, entries[order[i]].id) << "place " << i;
    EXPECT_EQ(index.counts, (QHash<QUuid, int>{{disk, 2}, {liveA, 3}, {liveB, 1}}));

    const ArtifactIndex empty = indexArtifacts({});
    EXPECT_TRUE(empty.artifacts.isEmpty());
    EXPECT_TRUE(empty.counts.isEmpty()); // a session without entries has no key, never 0
}

} // namespace
