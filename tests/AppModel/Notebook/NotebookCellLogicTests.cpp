// What the notebook cards and the notebook view compute from cells, as tables.
#include "AppModel/Notebook/NotebookCellLogic.h"

#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::NotebookCellLogic;

namespace {

// The id is random on each call, so expectations here must not depend on it. The arguments left
// out give an empty cell of that kind.
Cell cellOf(CellKind kind, QString source = {}, JSONValue::Object metadata = {}, QList<Output> outputs = {})
{
    Cell made;
    made.id = QUuid::createUuid();
    made.kind = std::move(kind);
    made.source = std::move(source);
    made.metadata = std::move(metadata);
    made.outputs = std::move(outputs);
    return made;
}

// Stores each value as a JSON string, even for types whose content is itself JSON, such as the
// chart.
Output data(std::initializer_list<std::pair<QString, QString>> types)
{
    MimeBundle bundle;
    for (const auto &[type, value] : types)
        bundle.setRepresentation(type, JSONValue::string(value));
    return Output(bundle);
}

// The height is the one part that varies; without a value the payload carries no hint.
Output interactive(std::optional<double> height)
{
    return Output(InteractivePayload{.rendererID = u"plotly"_s, .content = InteractiveContent::inlineHTML(u"<b>x</b>"_s),
                                     .heightHint = height});
}

TEST(NotebookCellLogic, LooksByKindAndRole)
{
    struct Case {
        const char *name;
        Cell cell;
        QString title, symbol;
        ColorRole label;
    };
    // The role is compared exactly: "user" is the person, while "User" and other strings fall to
    // the assistant's look. A role that is not a string does not make a conversation, so that cell
    // takes its title from its image output. A diff is titled by the last part of its path,
    // "app.py" for "src/app.py".
    const Case cases[] = {
        {"code", cellOf(CellKind::code(), u"x = 1"_s), u"Python"_s, u"chevron.left.forwardslash.chevron.right"_s,
         ColorRole::secondary},
        {"role user", cellOf(CellKind::markdown(), u"hi"_s, {{u"role"_s, JSONValue::string(u"user"_s)}}), u"You"_s,
         u"person.fill"_s, ColorRole::blue},
        {"role User", cellOf(CellKind::markdown(), u"hi"_s, {{u"role"_s, JSONValue::string(u"User"_s)}}),
         u"pellox"_s, u"sparkles"_s, ColorRole::indigo},
        {"another role", cellOf(CellKind::markdown(), u"hi"_s, {{u"role"_s, JSONValue::string(u"assistant"_s)}}),
         u"pellox"_s, u"sparkles"_s, ColorRole::indigo},
        {"a role that is not a string",
         cellOf(CellKind::markdown(), u"hi"_s, {{u"role"_s, JSONValue::boolean(true)}}, {data({{u"image/png"_s, u"AA=="_s}})}),
         u"Image"_s, u"photo"_s, ColorRole::secondary},
        {"sub-agents", cellOf(CellKind::subagents()), u"Sub-agents"_s, u"person.2.wave.2.fill"_s, ColorRole::purple},
        {"diff", cellOf(CellKind::diff(), {}, {{u"diff.path"_s, JSONValue::string(u"src/app.py"_s)}}), u"app.py"_s,
         u"pencil.and.outline"_s, ColorRole::secondary},
    };
    for (const Case &c : cases) {
        const LookStyle got = style(c.cell);
        EXPECT_EQ(got.title, c.title) << c.name;
        EXPECT_EQ(got.symbol, c.symbol) << c.name;
        EXPECT_EQ(got.label, c.label) << c.name;
    }
    // Picks the row with the boolean role by its position, so a new row must go after it or this
    // index must change.
    EXPECT_FALSE(isConversation(cases[4].cell));
    EXPECT_EQ(previewLine(cases[4].cell), std::nullopt);
}

TEST(NotebookCellLogic, PreviewLine)
{
    struct Case {
        const char *name;
        Cell cell;
        std::optional<QString> line;
    };
    // The preview is the first line that is not blank, trimmed, so "  import os" loses its
    // indentation. Markdown has a preview only with a role. An empty summary gives no line at all
    // instead of an empty one, so a caller need not test for both.
    const Case cases[] = {
        {"a blank code cell", cellOf(CellKind::code(), u"  \n\t\n"_s), std::nullopt},
        {"leading blank lines", cellOf(CellKind::code(), u"\n\n  import os\nprint(1)\n"_s), u"import os"_s},
        {"a conversation", cellOf(CellKind::markdown(), u"Plot it\nplease"_s, {{u"role"_s, JSONValue::string(u"user"_s)}}),
         u"Plot it"_s},
        {"markdown without a role", cellOf(CellKind::markdown(), u"# Notes"_s), std::nullopt},
        {"a sub-agents summary", cellOf(CellKind::subagents(), {}, {{u"subagents.summary"_s, JSONValue::string(u"2 done"_s)}}),
         u"2 done"_s},
        {"an empty summary", cellOf(CellKind::subagents(), {}, {{u"subagents.summary"_s, JSONValue::string(QString())}}),
         std::nullopt},
        {"a rich document", cellOf(CellKind::richDoc(), u"report.md"_s), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(previewLine(c.cell), c.line) << c.name;
}

TEST(NotebookCellLogic, ChangePreviewNeedsFourStringsAndAKnownKind)
{
    // Builds a diff cell with or without the fourth string. The source is "raw" to show that the
    // preview is read from the metadata and not from the cell's text.
    const auto diff = [](QString kind, bool withAfter) {
        JSONValue::Object metadata{{u"diff.path"_s, JSONValue::string(u"a.txt"_s)},
                                   {u"diff.kind"_s, JSONValue::string(kind)},
                                   {u"diff.before"_s, JSONValue::string(u"old\n"_s)}};
        if (withAfter)
            metadata = JSONValue::Object{{u"diff.path"_s, JSONValue::string(u"a.txt"_s)},
                                         {u"diff.kind"_s, JSONValue::string(kind)},
                                         {u"diff.before"_s, JSONValue::string(u"old\n"_s)},
                                         {u"diff.after"_s, JSONValue::string(u"new\n"_s)}};
        return cellOf(CellKind::diff(), u"raw"_s, metadata);
    };
    EXPECT_EQ(changePreview(diff(u"modify"_s, true)),
              ChangePreview(u"a.txt"_s, ChangePreview::Kind::modify, u"old\n"_s, u"new\n"_s));
    EXPECT_EQ(changePreview(diff(u"create"_s, true))->kind, ChangePreview::Kind::create);
    // "delete" has its four strings in place, so the refusal here comes from the kind alone.
    EXPECT_EQ(changePreview(diff(u"delete"_s, true)), std::nullopt);
    EXPECT_EQ(changePreview(diff(u"modify"_s, false)), std::nullopt);
    EXPECT_EQ(changePreview(cellOf(CellKind::code())), std::nullopt);
}

TEST(NotebookCellLogic, SubagentLanesDecodeOrGiveNone)
{
    SubagentLane lane;
    lane.id = u"r1"_s;
    lane.name = u"scout"_s;
    lane.task = u"look"_s;
    lane.startedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The lanes are kept in the metadata as a string of JSON text, not as a nested array. Encoding
    // a real lane with toJson makes the first case a round trip through the reader.
    const QString encoded = QString::fromUtf8(QJsonDocument(QJsonArray{lane.toJson()}).toJson(QJsonDocument::Compact));
    struct Case {
        const char *name;
        JSONValue::Object metadata;
        qsizetype lanes;
    };
    // "[{" fails as JSON, while "[{\"id\": 3}]" parses but does not describe a lane. Both give an
    // empty list, so a caller sees damaged metadata as no lanes.
    const Case cases[] = {
        {"lanes", {{u"subagents"_s, JSONValue::string(encoded)}}, 1},
        {"not JSON", {{u"subagents"_s, JSONValue::string(u"[{"_s)}}, 0},
        {"not lanes", {{u"subagents"_s, JSONValue::string(u"[{\"id\": 3}]"_s)}}, 0},
        {"not a string", {{u"subagents"_s, JSONValue::number(1)}}, 0},
        {"missing", {}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(subagentLanes(cellOf(CellKind::subagents(), {}, c.metadata)).size(), c.lanes) << c.name;
    EXPECT_EQ(subagentLanes(cellOf(CellKind::subagents(), {}, cases[0].metadata)).first().name, u"scout"_s);
}

TEST(NotebookCellLogic, RichSelectionHeightStreamTextAndTheCallToAction)
{
    const Output plain = data({{u"text/plain"_s, u"3"_s}});
    const Output chart = data({{u"application/vnd.pellox.chart+json"_s, u"{}"_s}});
    const Output html = data({{u"text/html"_s, u"<table></table>"_s}, {u"text/plain"_s, u"t"_s}});
    EXPECT_TRUE(richSelection({plain}).isEmpty()); // text/plain alone shows no web view
    // Two of the four remain: the bundle with HTML and the interactive payload. Plain text and the
    // stream are left to the text side.
    EXPECT_EQ(richSelection({plain, html, Output(Stream{.text = u"x"_s}), interactive(40)}).size(), 2);
    // The chart stands second here, so one chart anywhere in the selection is enough for the
    // taller view.
    EXPECT_EQ(webViewHeight(richSelection({html, chart})), 500);
    EXPECT_EQ(webViewHeight(richSelection({html})), 340);

    const QList<Output> outputs{
        Output(Stream{.text = u"  loading\n"_s}),
        Output(ExecError{.name = u"KeyError"_s, .message = u"'x'"_s, .traceback = {}}),
        data({{u"image/png"_s, u"AA=="_s}}),
    };
    // Each piece is trimmed and the pieces are joined by a line feed; the image adds nothing. An
    // error without a traceback reads as "name: message", and the next check shows that a
    // traceback replaces that form instead of following it.
    EXPECT_EQ(notebookStreamText(outputs), u"loading\nKeyError: 'x'"_s);
    EXPECT_EQ(notebookStreamText({Output(ExecError{.name = u"E"_s, .message = u"m"_s, .traceback = {u"a"_s, u"b"_s}})}),
              u"a\nb"_s);
    EXPECT_EQ(notebookStreamText({plain, chart}), QString());

    const Cell code = cellOf(CellKind::code());
    // The cell must be code and the first flag set; the last flag stays true throughout, so these
    // checks say nothing about it.
    EXPECT_TRUE(showsErroredCTA(code, true, true));
    EXPECT_FALSE(showsErroredCTA(code, false, true));
    EXPECT_FALSE(showsErroredCTA(cellOf(CellKind::markdown()), true, true));
}

TEST(NotebookCellLogic, CollapsedOnlyAsAJSONBool)
{
    // The string "true" does not count, so a cell whose flag was stored as text stays open.
    EXPECT_TRUE(isCollapsed(cellOf(CellKind::code(), {}, {{u"collapsed"_s, JSONValue::boolean(true)}})));
    EXPECT_FALSE(isCollapsed(cellOf(CellKind::code(), {}, {{u"collapsed"_s, JSONValue::string(u"true"_s)}})));
    EXPECT_FALSE(isCollapsed(cellOf(CellKind::code())));
}

TEST(NotebookViewLogic, ScrollKey)
{
    using NotebookViewLogic::scrollKey;
    Notebook notebook;
    EXPECT_EQ(scrollKey(notebook), 0);
    // "é" and a flag are one character each.
    notebook.cells = {cellOf(CellKind::code(), u"first"_s), cellOf(CellKind::code(), u"é\U0001F1E9\U0001F1EA"_s)};
    // Two cells and the two characters of the last source give 2 + 31 * 2 = 64, plus 0 outputs.
    // The flag alone is four UTF-16 units, so counting units would give another key. The five
    // characters of "first" do not enter, since only the last cell's source is measured.
    EXPECT_EQ(scrollKey(notebook), 2 + 31 * 2 + 0);
    notebook.cells[1].outputs = {
        Output(Stream{.text = u"abc"_s}),
        Output(ExecError{.name = u"E"_s, .message = u"mm"_s, .traceback = {u"t1"_s, u"t2"_s}}),
        data({{u"text/plain"_s, u"1"_s}, {u"text/html"_s, u"<b>1</b>"_s}}),
        interactive(123.9),
        interactive(std::nullopt),
        interactive(std::numeric_limits<double>::infinity()),
        interactive(1e300),
    };
    // The seven outputs raise the start to 71, and each output then multiplies the key by 31 and
    // adds its size. The stream adds 3, so the first step gives 71 * 31 + 3 = 2204. The error adds
    // the lengths of name, message and traceback lines, and the bundle its number of
    // representations. A height of 123.9 is cut to 123; a missing, infinite or far too large one
    // adds 0, since it has no usable integer value.
    qint64 expected = 2 + 31 * 2 + 7;
    for (qint64 term : {3, 1 + 2 + 4, 2, 123, 0, 0, 0})
        expected = expected * 31 + term;
    EXPECT_EQ(scrollKey(notebook), expected);
    // Long enough to wrap: still a deterministic integer.
    notebook.cells[1].outputs = QList<Output>(40, Output(Stream{.text = u"x"_s}));
    EXPECT_EQ(scrollKey(notebook), scrollKey(notebook));
}

TEST(NotebookViewLogic, ExpandAction)
{
    using NotebookViewLogic::ExpandAction;
    using NotebookViewLogic::expandAction;
    const QUrl file = QUrl::fromLocalFile(u"/tmp/report.md"_s);
    bool present = true;
    // Reads present by reference, so changing the flag later alters the answer for the same cell,
    // as when a file disappears between two clicks.
    const auto fileURL = [&](const Cell &cell) -> std::optional<QUrl> {
        if (cell.kind.kind() == CellKind::Kind::richDoc && present)
            return file;
        return std::nullopt;
    };
    const Cell doc = cellOf(CellKind::richDoc(), u"report.md"_s);
    EXPECT_EQ(expandAction(doc, fileURL), (ExpandAction{ExpandAction::Kind::fullScreenFile, file}));
    present = false; // the file was removed
    // A document whose file is gone can still be expanded, as a cell, instead of losing the
    // action. A code cell takes the same path because the lookup gives it no file.
    EXPECT_EQ(expandAction(doc, fileURL).kind, ExpandAction::Kind::fullScreenCell);
    EXPECT_EQ(expandAction(cellOf(CellKind::code()), fileURL).kind, ExpandAction::Kind::fullScreenCell);
    // These kinds have neither an expand action nor a run action, and a custom kind is treated
    // like the built-in ones beside it.
    for (const CellKind &kind : {CellKind::markdown(), CellKind::diff(), CellKind::subagents(), CellKind::custom(u"w"_s)}) {
        EXPECT_EQ(expandAction(cellOf(kind), fileURL).kind, ExpandAction::Kind::none);
        EXPECT_FALSE(NotebookViewLogic::canRun(cellOf(kind)));
    }
    EXPECT_TRUE(NotebookViewLogic::canRun(cellOf(CellKind::code())));
}

} // namespace
