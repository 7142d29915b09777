/*
 * Checks how notebooks and cells are encoded to the session file's JSON, decoded from it and
 * compared. Sample builders supply values or JSON objects, and the tests take copies, change one
 * thing and send the result through toJson and fromJson, in two tests by way of a real file in a
 * temporary workspace. Many checks compare whole values, so they rest on the equality operators,
 * which the last test examines field by field. A fault inside a cell is expected to set that cell
 * aside, while a fault in the notebook's own members is expected to throw DecodeError. The tests
 * share constant samples and no mutable state, so they can run in any order.
 */
#include "NotebookKit/Notebook.h"

#include "NotebookKit/OutputPrinters.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "support/JsonText.h"
#include "support/Printers.h"
#include "support/TempWorkspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace pellox {

// Readable failure messages: records print as their stored JSON.
static void PrintTo(const Notebook &notebook, std::ostream *os)
{
    *os << QJsonDocument(notebook.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in the same
// namespace as the type it prints. Moved to the unnamed namespace below, it would no longer be
// found.
static void PrintTo(const Cell &cell, std::ostream *os)
{
    *os << QJsonDocument(cell.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace pellox

using pellox::test::jsonObject;

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int millisecond = 0)
{
    // The explicit UTC spec keeps expected dates independent of the time zone of the machine
    // running the tests.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), Qt::UTC);
}

// The same UUID appears as text in notebookJson, so a notebook decoded from there carries this id.
const QUuid kNotebookId = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s);
// goodCellJson holds this id in upper case, and the test for null members spells it in lower case;
// both spellings parse to the same QUuid.
const QUuid kCellId = QUuid::fromString(u"1B4E28BA-2FA1-11D2-883F-0016D3CCA427"_s);

// Each call draws a random id, so two cells built with the same arguments still differ. To compare
// cells, copy one or assign its id.
Cell cellOf(CellKind kind, QString source = {})
{
    // The initialisers are positional: id, kind, source, language, outputs, metadata, creation
    // date. Reordering the members of Cell means changing this line and sessionNotebook.
    return Cell{QUuid::createUuid(), std::move(kind), std::move(source), std::nullopt, {}, {}, std::nullopt};
}

// A session's notebook with every kind of cell, output and metadata value.
Notebook sessionNotebook()
{
    // Holds one plain text representation and one nested JSON value, so the round trip covers a
    // fraction and a null inside an array inside an object.
    MimeBundle figure;
    figure.setRepresentation(u"image/png"_s, JSONValue::string(u"iVBORw0KGgo="_s));
    figure.setRepresentation(u"application/json"_s,
                             JSONValue::object({{u"points"_s, JSONValue::array({JSONValue::number(1.5), JSONValue::null()})}}));

    const Cell prompt{QUuid::createUuid(), CellKind::markdown(), u"Plot the sales by quarter"_s, std::nullopt, {},
                      {{u"role"_s, JSONValue::string(u"user"_s)}}, utc(2026, 12, 17, 7, 14, 5)};
    // The metadata entry lastEditor holds a JSON null that must survive as a value of its own,
    // unlike a null language or creation date, which reads as absent. The five outputs also have
    // to keep their order, since equality takes it into account.
    const Cell code{QUuid::createUuid(),
                    CellKind::code(),
                    u"import pandas as pd\nprint(pd.__version__)"_s,
                    Language::python,
                    {Stream{Stream::Channel::standardOutput, u"2.1.4\n"_s},
                     Stream{Stream::Channel::standardError, u"warning\n"_s},
                     ExecError{u"KeyError"_s, u"'q5'"_s, {u"Traceback"_s, u"KeyError: 'q5'"_s}},
                     figure,
                     InteractivePayload{u"plotly"_s, InteractiveContent::inlineHTML(u"<div></div>"_s), 420.0}},
                    {{u"collapsed"_s, JSONValue::boolean(false)}, {u"lastEditor"_s, JSONValue::null()}},
                    utc(2026, 12, 17, 7, 14, 9)};
    const Cell artifact{QUuid::createUuid(), CellKind::richDoc(), u"reports/summary.md"_s, std::nullopt,
                        {MimeBundle{{{u"text/markdown"_s, JSONValue::string(u"# Summary"_s)}}}}, {}, std::nullopt};
    // A diff cell has no members of its own for the change: path, kind and both texts travel as
    // ordinary metadata under dotted keys.
    const Cell edit{QUuid::createUuid(), CellKind::diff(), u"src/app.py"_s, std::nullopt, {},
                    {{u"diff.path"_s, JSONValue::string(u"src/app.py"_s)},
                     {u"diff.kind"_s, JSONValue::string(u"modify"_s)},
                     {u"diff.before"_s, JSONValue::string(u"x = 1\n"_s)},
                     {u"diff.after"_s, JSONValue::string(u"x = 2\n"_s)}},
                    utc(2026, 12, 17, 7, 15, 0)};
    const Cell subagents{QUuid::createUuid(), CellKind::subagents(), u""_s, std::nullopt, {},
                         {{u"subagents"_s, JSONValue::array({JSONValue::object({{u"id"_s, JSONValue::number(1)}})})}},
                         std::nullopt};
    const Cell shell{QUuid::createUuid(), CellKind::code(), u"ls -la"_s, Language::shell, {}, {}, std::nullopt};
    const Cell custom{QUuid::createUuid(), CellKind::custom(u"whiteboard"_s), u"sketch"_s, Language::r, {}, {}, std::nullopt};
    const Cell unnamed{QUuid::createUuid(), CellKind::custom(u""_s), u""_s, Language::swift, {}, {}, std::nullopt};

    // The order of the cells matters to EqualityComparesEveryField, which changes them by index: 0
    // is the prompt, 1 the code cell with outputs, 6 and 7 the two custom kinds. Insert new
    // samples at the end, or adjust the indices there.
    return Notebook{kNotebookId,
                    NotebookMetadata{1, u"Sales review"_s, u"python3"_s},
                    {prompt, code, artifact, edit, subagents, shell, custom, unnamed}};
}

TEST(Notebook, RoundTripsThroughItsStoredFile)
{
    const test::TempWorkspace workspace;
    // The version 123456789012 does not fit in 32 bits, so narrowing it to an int anywhere on the
    // way would make that case fail.
    const std::vector<std::pair<const char *, Notebook>> cases = {
        {"a session's notebook with every cell kind", sessionNotebook()},
        {"a fresh notebook", Notebook{QUuid::createUuid(), NotebookMetadata{1, std::nullopt, std::nullopt}, {}}},
        {"a large schema version", Notebook{kNotebookId, NotebookMetadata{123456789012LL, std::nullopt, u""_s}, {}}},
    };
    for (const auto &[name, notebook] : cases) {
        SCOPED_TRACE(name);
        const QString path = workspace.path(u"session.json"_s);
        // Each case writes to the same path, so the file has to be read back before the next case
        // replaces it.
        JsonFile::write(path, notebook.toJson());
        const QJsonObject stored = JsonFile::readObject(path);

        // QUuid::toString yields lower-case digits, while the stored form uses upper case without
        // braces, hence the conversion.
        EXPECT_EQ(stored.value(u"id"_s).toString(), notebook.id.toString(QUuid::WithoutBraces).toUpper());
        const Notebook back = Notebook::fromJson(stored);
        EXPECT_EQ(back, notebook);
        // Written again, the stored form is the same.
        EXPECT_EQ(back.toJson(), stored);
    }
}

TEST(Notebook, CreationDatesComeBackAsTheSessionFileKeepsThem)
{
    // The session file keeps dates to the second: the fraction is dropped, the
    // second itself is kept exactly.
    const QDateTime created = utc(2026, 12, 17, 7, 14, 5, 750);
    Cell cell = cellOf(CellKind::markdown(), u"hi"_s);
    cell.createdAt = created;

    const QJsonObject stored = cell.toJson();
    // The time 07:14:05.750 must be stored as 07:14:05; rounding to the nearest second would give
    // 07:14:06 and fail here.
    EXPECT_EQ(stored.value(u"createdAt"_s).toString(), u"2026-12-17T07:14:05Z"_s);
    const Cell back = Cell::fromJson(stored);
    ASSERT_TRUE(back.createdAt.has_value());
    EXPECT_EQ(*back.createdAt, utc(2026, 12, 17, 7, 14, 5));

    // A date written with an offset elsewhere still reads as the same instant.
    QJsonObject offset = stored;
    // 09:14:05 at two hours ahead of UTC is 07:14:05 UTC. QDateTime compares instants, so the
    // check holds whichever offset the decoded value keeps.
    offset.insert(u"createdAt"_s, u"2026-12-17T09:14:05+02:00"_s);
    EXPECT_EQ(Cell::fromJson(offset).createdAt, utc(2026, 12, 17, 7, 14, 5));
}

TEST(Cell, AbsentOptionalsAreLeftOutAndNullsReadAsAbsent)
{
    Cell cell = cellOf(CellKind::code(), u"1 + 1"_s);
    // The random id from cellOf is replaced so that this cell can equal the one decoded from
    // literal JSON further down.
    cell.id = kCellId;
    const QJsonObject stored = cell.toJson();
    EXPECT_FALSE(stored.contains(u"language"_s));
    EXPECT_FALSE(stored.contains(u"createdAt"_s));
    // Empty outputs and metadata are still written, as [] and {}, because decoding requires both
    // members: a cell lacking either one is set aside as unreadable.
    EXPECT_EQ(stored.value(u"outputs"_s), QJsonArray());
    EXPECT_EQ(stored.value(u"metadata"_s), QJsonObject());

    const Cell withNulls = Cell::fromJson(jsonObject(uR"j({"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","kind":{"code":{}},
        "source":"1 + 1","language":null,"createdAt":null,"outputs":[],"metadata":{}})j"_s));
    EXPECT_EQ(withNulls, cell);

    const NotebookMetadata metadata = NotebookMetadata::fromJson(jsonObject(uR"j({"schemaVersion":1,"title":null,"kernelSpec":null})j"_s));
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the macro argument at the commas.
    EXPECT_EQ(metadata, (NotebookMetadata{1, std::nullopt, std::nullopt}));
    EXPECT_EQ(metadata.toJson(), jsonObject(uR"j({"schemaVersion":1})j"_s));
}

namespace {

// The sample is parsed on first use and then shared by reference, so callers copy it before
// changing anything. Its id is upper case and its date has whole seconds, matching what toJson
// writes; otherwise comparing the encoded notebook with its source would fail.
const QJsonObject &goodCellJson()
{
    static const QJsonObject cell = jsonObject(uR"j({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","kind":{"code":{}},
        "source":"print(1)","language":"python","outputs":[{"stream":{"_0":{"channel":"stdout","text":"1\n"}}}],
        "metadata":{"role":"assistant"},"createdAt":"2026-12-17T07:14:05Z"})j"_s);
    return cell;
}

// The metadata leaves out title and kernel spec because toJson omits absent optionals. With nulls
// here, the encoded notebook would no longer equal this object.
QJsonObject notebookJson(const QJsonArray &cells)
{
    return QJsonObject{{u"id"_s, u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s},
                       {u"metadata"_s, jsonObject(uR"j({"schemaVersion":1})j"_s)},
                       {u"cells"_s, cells}};
}

} // namespace

// A cell that does not decode costs only itself: the others read, it is kept
// as it was read with the reason naming its member, and written back in its
// place as the same JSON.
TEST(Notebook, OneBadCellIsKeptAsReadInItsPlaceAndTheOthersRead)
{
    const QJsonObject &goodCell = goodCellJson();
    // Works on a copy, so each case differs from the good cell by its one change and the reason
    // can be attributed to that change.
    const auto changed = [&](const std::function<void(QJsonObject &)> &change) {
        QJsonObject cell = goodCell;
        change(cell);
        return QJsonValue(cell);
    };
    // The returned function outlives this call, and key and value may refer to temporaries, so
    // they are captured by copy. Capturing by reference would leave them dangling when the change
    // is applied.
    const auto set = [](const QString &key, const QJsonValue &value) {
        return [=](QJsonObject &o) { o.insert(key, value); };
    };
    const auto remove = [](const QString &key) { return [=](QJsonObject &o) { o.remove(key); }; };

    // The last field is a fragment the reason must contain, not the whole message. Where it begins
    // with "cell: ", it also checks that a fault nested in an output or kind is reported under the
    // cell's member.
    struct Case {
        const char *name;
        QJsonValue cell;
        const char *named; // what the reason names
    };
    // Matching is exact: "Python" and "STDOUT" are rejected although "python" and "stdout" decode.
    // Null outputs count as a fault too, whereas a null language is accepted as absent.
    const std::vector<Case> cases = {
        {"cell without outputs", changed(remove(u"outputs"_s)), "\"outputs\""},
        {"cell without metadata", changed(remove(u"metadata"_s)), "\"metadata\""},
        {"cell with null outputs", changed(set(u"outputs"_s, QJsonValue::Null)), "\"outputs\""},
        {"cell without id", changed(remove(u"id"_s)), "\"id\""},
        {"cell without kind", changed(remove(u"kind"_s)), "\"kind\""},
        {"cell without source", changed(remove(u"source"_s)), "\"source\""},
        {"cell whose id is no UUID", changed(set(u"id"_s, u"cell-1"_s)), "\"id\""},
        {"cell whose source is a number", changed(set(u"source"_s, 3)), "\"source\""},
        {"language javascript", changed(set(u"language"_s, u"javascript"_s)), "\"language\""},
        {"language capitalised", changed(set(u"language"_s, u"Python"_s)), "\"language\""},
        {"language as a number", changed(set(u"language"_s, 1)), "\"language\""},
        {"metadata as an array", changed(set(u"metadata"_s, QJsonArray{})), "\"metadata\""},
        {"outputs as an object", changed(set(u"outputs"_s, QJsonObject{})), "\"outputs\""},
        {"one unreadable output",
         changed(set(u"outputs"_s, QJsonArray{jsonObject(uR"j({"stream":{},"error":{}})j"_s)})), "cell: \"outputs\": "},
        {"a stream on an unknown channel",
         changed(set(u"outputs"_s, QJsonArray{jsonObject(uR"j({"stream":{"_0":{"channel":"STDOUT","text":""}}})j"_s)})),
         "cell: \"outputs\": "},
        {"creation date that is no date", changed(set(u"createdAt"_s, u"yesterday"_s)), "\"createdAt\""},
        {"kind naming two cases", changed(set(u"kind"_s, jsonObject(uR"j({"code":{},"markdown":{}})j"_s))), "cell: \"kind\": "},
        {"a cell that is a string", QJsonValue(u"cell"_s), "object"},
        {"a cell that is null", QJsonValue(QJsonValue::Null), "object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bad cell sits between two good ones, at position 1 of 0 to 2, so a decoder that
        // stopped at the fault would lose the third. Both good cells have the same id and must
        // still be read as two cells.
        const QJsonObject stored = notebookJson({goodCell, c.cell, goodCell});
        const Notebook notebook = Notebook::fromJson(stored);
        // The size checks are assertions because first() below must not be called on an empty
        // list. A failure ends the whole test, leaving later cases unrun.
        ASSERT_EQ(notebook.cells.size(), 2);
        ASSERT_EQ(notebook.unreadableCells.size(), 1);
        const UnreadableCell &bad = notebook.unreadableCells.first();
        EXPECT_EQ(bad.position, 1);
        EXPECT_EQ(bad.stored, c.cell);
        EXPECT_TRUE(bad.reason.contains(QString::fromUtf8(c.named))) << bad.reason.toStdString();
        EXPECT_EQ(notebook.toJson(), stored);
        // Through the session file's own reader too.
        const test::TempWorkspace workspace;
        JsonFile::write(workspace.path(u"session.json"_s), notebook.toJson());
        // Notebook equality takes unreadable cells into account, so this also shows that position,
        // stored JSON and reason come out the same after a trip through the file.
        EXPECT_EQ(Notebook::fromJson(JsonFile::readObject(workspace.path(u"session.json"_s))), notebook);
    }
}

// Cells that did not decode keep their places among the stored ones, first,
// last and side by side; cells added since come after them, and each place
// names the same cell whichever way it is looked up.
TEST(Notebook, UnreadableCellsKeepTheirPlacesAsCellsAreAdded)
{
    // A fresh id and a numbered source make every cell distinct, so a swap of two cells shows up
    // in the comparisons. The id is put in upper case to match what toJson writes.
    const auto cellNamed = [](int n) {
        QJsonObject cell = goodCellJson();
        cell.insert(u"id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        cell.insert(u"source"_s, u"print(%1)"_s.arg(n));
        return cell;
    };
    // A numeric source, with the other required members absent, cannot decode as a cell. The
    // number keeps the unreadable ones distinguishable from each other.
    const auto bad = [](int n) { return QJsonValue(QJsonObject{{u"source"_s, n}}); };
    const std::vector<std::pair<const char *, QJsonArray>> cases = {
        {"first", {bad(0), cellNamed(1), cellNamed(2)}},
        {"last", {cellNamed(0), cellNamed(1), bad(2)}},
        {"side by side in the middle", {cellNamed(0), bad(1), bad(2), cellNamed(3)}},
        {"every other", {bad(0), cellNamed(1), bad(2), cellNamed(3), bad(4)}},
        {"only unreadable ones", {bad(0), bad(1)}},
    };
    for (const auto &[name, cells] : cases) {
        SCOPED_TRACE(name);
        Notebook notebook = Notebook::fromJson(notebookJson(cells));
        EXPECT_EQ(notebook.toJson(), notebookJson(cells));
        // A notebook holding nothing but unreadable cells does not count as empty either, which
        // the last case covers.
        EXPECT_FALSE(notebook.isEmpty());

        Cell added = Cell::fromJson(cellNamed(99));
        // Only the list of readable cells grows; the recorded positions stay as they were. With
        // two unreadable cells and nothing else, the added cell has index 0 in its list but must
        // be written at place 2.
        notebook.cells.append(added);
        QJsonArray expected = cells;
        expected.append(added.toJson());
        EXPECT_EQ(notebook.toJson(), notebookJson(expected));

        // An entry's flag selects the list and its index counts within that list, not among the
        // stored places. For "every other" with the added cell, place 3 is readable cell 1, place
        // 4 is unreadable cell 2 and place 5 is readable cell 2.
        const QList<Notebook::Entry> order = notebook.storedOrder();
        // Must hold before the loop, which uses each place to index expected as well.
        ASSERT_EQ(order.size(), expected.size());
        for (qsizetype place = 0; place < order.size(); ++place) {
            const Notebook::Entry &entry = order.at(place);
            EXPECT_EQ(notebook.entryAt(place), entry) << place;
            EXPECT_EQ(entry.unreadable ? notebook.unreadableCells.at(entry.index).stored
                                       : QJsonValue(notebook.cells.at(entry.index).toJson()),
                      expected.at(place))
                << place;
        }
        // Valid places run from 0 to size minus one; one past the end and a negative place both
        // yield no entry.
        EXPECT_FALSE(notebook.entryAt(order.size()));
        EXPECT_FALSE(notebook.entryAt(-1));
        // Each unreadable cell's row stands for it alone, and the same on every read.
        QSet<QUuid> rows;
        for (const UnreadableCell &cell : notebook.unreadableCells)
            rows.insert(cell.rowID());
        // A set drops duplicates, so two unreadable cells sharing a row id would make it smaller
        // than the list.
        EXPECT_EQ(rows.size(), notebook.unreadableCells.size());
        // Decoding the same JSON a second time must give the same row id, so it cannot be drawn at
        // random for each read.
        EXPECT_EQ(Notebook::fromJson(notebookJson(cells)).unreadableCells.first().rowID(),
                  notebook.unreadableCells.first().rowID());
    }
}

// What the notebook itself holds is still read whole: a fault there fails it.
TEST(Notebook, ABadMemberOfTheNotebookItselfFailsIt)
{
    const QJsonObject goodNotebook = notebookJson({goodCellJson(), goodCellJson()});
    const auto withNotebook = [&](const std::function<void(QJsonObject &)> &change) {
        QJsonObject notebook = goodNotebook;
        change(notebook);
        return notebook;
    };
    const auto set = [](const QString &key, const QJsonValue &value) {
        return [=](QJsonObject &o) { o.insert(key, value); };
    };
    const auto remove = [](const QString &key) { return [=](QJsonObject &o) { o.remove(key); }; };

    // Confirms that the unchanged sample decodes, so each exception below comes from the one
    // change made to it.
    ASSERT_EQ(Notebook::fromJson(goodNotebook).cells.size(), 2);

    // Values are not coerced: 1.5 is not truncated to 1, and the text "1" is not parsed as a
    // number. An empty metadata object fails because the schema version is required, unlike title
    // and kernel spec.
    const std::vector<std::pair<const char *, QJsonObject>> cases = {
        {"notebook without id", withNotebook(remove(u"id"_s))},
        {"notebook without metadata", withNotebook(remove(u"metadata"_s))},
        {"notebook without cells", withNotebook(remove(u"cells"_s))},
        {"cells as an object", withNotebook(set(u"cells"_s, QJsonObject{}))},
        {"schema version missing", withNotebook(set(u"metadata"_s, QJsonObject{}))},
        {"schema version 1.5", withNotebook(set(u"metadata"_s, jsonObject(uR"j({"schemaVersion":1.5})j"_s)))},
        {"schema version as text", withNotebook(set(u"metadata"_s, jsonObject(uR"j({"schemaVersion":"1"})j"_s)))},
        {"title as a number", withNotebook(set(u"metadata"_s, jsonObject(uR"j({"schemaVersion":1,"title":2})j"_s)))},
    };
    for (const auto &[name, json] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Notebook::fromJson(json), DecodeError);
    }
}

TEST(Notebook, EqualityComparesEveryField)
{
    // Built once and copied for each case. A second call to sessionNotebook would draw new cell
    // ids, and even the case of an unchanged copy would compare unequal.
    const Notebook base = sessionNotebook();
    const auto changed = [&](const std::function<void(Notebook &)> &change) {
        Notebook notebook = base;
        change(notebook);
        return notebook;
    };
    struct Case {
        const char *name;
        Notebook other;
        bool equal;
    };
    // Each change touches one aspect, so a field left out of the comparison fails under its own
    // case name. The creation date case dereferences an optional and relies on cell 0 having a
    // date.
    const std::vector<Case> cases = {
        {"a copy", base, true},
        {"another id, same cells", changed([](Notebook &n) { n.id = QUuid::createUuid(); }), false},
        {"a cell's creation date differs",
         changed([](Notebook &n) { n.cells[0].createdAt = n.cells[0].createdAt->addSecs(1); }), false},
        {"a cell without its creation date", changed([](Notebook &n) { n.cells[0].createdAt.reset(); }), false},
        {"another cell id", changed([](Notebook &n) { n.cells[1].id = QUuid::createUuid(); }), false},
        {"custom kind with the empty name against markdown",
         changed([](Notebook &n) { n.cells[7].kind = CellKind::markdown(); }), false},
        {"another custom name", changed([](Notebook &n) { n.cells[6].kind = CellKind::custom(u"Whiteboard"_s); }), false},
        {"language absent", changed([](Notebook &n) { n.cells[1].language.reset(); }), false},
        {"one output fewer", changed([](Notebook &n) { n.cells[1].outputs.removeLast(); }), false},
        {"outputs reordered", changed([](Notebook &n) { n.cells[1].outputs.swapItemsAt(0, 1); }), false},
        {"a metadata value changed",
         changed([](Notebook &n) { n.cells[1].metadata.insert(u"collapsed"_s, JSONValue::boolean(true)); }), false},
        {"cells reordered", changed([](Notebook &n) { n.cells.swapItemsAt(2, 3); }), false},
        {"no kernel spec", changed([](Notebook &n) { n.metadata.kernelSpec.reset(); }), false},
        {"another schema version", changed([](Notebook &n) { n.metadata.schemaVersion = 2; }), false},
        {"an unreadable cell kept",
         changed([](Notebook &n) { n.unreadableCells.append({1, QJsonValue(u"cell"_s), u"cell: expected an object"_s}); }),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base == c.other, c.equal);
        // Checked in both directions, so a comparison that looks at one side only, such as at
        // whether its own date is present, is caught.
        EXPECT_EQ(c.other == base, c.equal);
    }

    // Texts compare as Unicode text: "é" composed and decomposed are the same.
    Cell composed = cellOf(CellKind::custom(u"r\u00e9sum\u00e9"_s), u"caf\u00e9"_s);
    composed.metadata.insert(u"\u00e9t\u00e9"_s, JSONValue::string(u"x"_s));
    // Starting from a copy keeps the id equal, leaving the spelling of the texts as the only
    // difference.
    Cell decomposed = composed;
    decomposed.kind = CellKind::custom(u"re\u0301sume\u0301"_s);
    // The composed "café" has four UTF-16 units and this one five, so a plain QString comparison
    // would call them different.
    decomposed.source = u"cafe\u0301"_s;
    // The map is replaced rather than inserted into, since a decomposed key could end up beside
    // the composed one instead of taking its place.
    decomposed.metadata = {{u"e\u0301te\u0301"_s, JSONValue::string(u"x"_s)}};
    EXPECT_EQ(composed, decomposed);

    // Every kind differs from every other, the empty custom name included.
    const QList<CellKind> kinds{CellKind::code(),      CellKind::markdown(),  CellKind::richDoc(),
                                CellKind::diff(),      CellKind::subagents(), CellKind::custom(u""_s),
                                CellKind::custom(u"code"_s)};
    // All 49 ordered pairs of the seven kinds are compared, and just the seven with equal indices
    // may match.
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        for (qsizetype j = 0; j < kinds.size(); ++j)
            EXPECT_EQ(kinds[i] == kinds[j], i == j) << i << " against " << j;
    }
}

} // namespace
