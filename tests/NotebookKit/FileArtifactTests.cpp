/*
 * Checks how a file's path and text become a cell output, and how older cells that hold HTML with
 * a pre element are migrated to that form. Markdown files keep their text under a markdown type,
 * and other files get a JSON payload with code and path under FileArtifact::codeMIME. Most tests
 * reduce an output to its single type and text with onlyRepresentation, and the migration tests
 * build old and expected outputs with htmlOutput, artifact and a few lambdas. Files and sessions
 * go through a real folder, so UTF-8 decoding and JSON writing take part in the result.
 */
#include "NotebookKit/FileArtifact.h"

#include "Support/JsonFile.h"
#include "support/JsonText.h"
#include "support/TempWorkspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

using pellox::test::jsonObject;
using pellox::test::testData;

namespace {

// The only representation of a data output, as (MIME type, text).
std::pair<QString, QString> onlyRepresentation(const Output &output)
{
    // Gives an empty pair when the output holds no data or not exactly one representation. The
    // caller's comparison with a MIME type then fails with a message, and no null pointer is
    // followed.
    const MimeBundle *bundle = output.asData();
    if (!bundle || bundle->representations.size() != 1)
        return {};
    const auto it = bundle->representations.constBegin();
    // A value that isn't a string turns into a marker text that no expected value equals, so the
    // mismatch is visible.
    return {it.key(), it.value().asString() ? *it.value().asString() : u"<not a string>"_s};
}

Output htmlOutput(const QString &html)
{
    MimeBundle bundle;
    bundle.setRepresentation(u"text/html"_s, JSONValue::string(html));
    return Output(bundle);
}

// The source of such a cell is the file's path, and migration picks the markdown or the code form
// from it. The id is random, so two calls give unequal cells.
Cell artifact(const QString &source, const QList<Output> &outputs)
{
    return Cell{QUuid::createUuid(), CellKind::richDoc(), source, std::nullopt, outputs, {}, std::nullopt};
}

// Files written to and read back from a real folder, as the write tool leaves them.
TEST(FileArtifact, OutputShowsMarkdownRenderedAndEverythingElseAsCode)
{
    const test::TempWorkspace workspace;
    // The type follows the last suffix, whatever its case: README.MD is markdown, while page.mdx
    // and notes.md.bak are code. In the payload a slash is written as \/, but é stays as it is.
    // The bytes c3 a9 in one row are é in UTF-8.
    const struct {
        QString path;
        QByteArray content;
        QString mimeType;
        QString value;  // the text stored under the MIME type
    } cases[] = {
        {u"README.MD"_s, "# Read me\n", u"text/markdown"_s, u"# Read me\n"_s},
        {u"docs/notes.markdown"_s, "- item", u"text/markdown"_s, u"- item"_s},
        {u"page.mdx"_s, "<X/>", u"application/vnd.pellox.code+json"_s,
         uR"({"code":"<X\/>","path":"page.mdx"})"_s},
        {u"Makefile"_s, "all:\n\tcc a.c\n", u"application/vnd.pellox.code+json"_s,
         uR"({"code":"all:\n\tcc a.c\n","path":"Makefile"})"_s},
        {u"a.py"_s, "x = 1", u"application/vnd.pellox.code+json"_s, uR"({"code":"x = 1","path":"a.py"})"_s},
        {u"src/app/é.py"_s, "print(\"caf\xc3\xa9\") # a\\b", u"application/vnd.pellox.code+json"_s,
         uR"({"code":"print(\"café\") # a\\b","path":"src\/app\/é.py"})"_s},
        {u"notes.md.bak"_s, "x", u"application/vnd.pellox.code+json"_s, uR"({"code":"x","path":"notes.md.bak"})"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        workspace.write(c.path, c.content);
        const QString content = QString::fromUtf8(workspace.read(c.path));
        const auto [mimeType, value] = onlyRepresentation(FileArtifact::output(c.path, content));
        EXPECT_EQ(mimeType, c.mimeType);
        EXPECT_EQ(value, c.value);
        // Parses the payload too, so that the escaped text is shown to stand for the exact content
        // and path and not just to match a literal.
        if (mimeType == FileArtifact::codeMIME) {
            const QJsonObject payload = jsonObject(value);
            EXPECT_EQ(payload.value(u"code"_s).toString(), content);
            EXPECT_EQ(payload.value(u"path"_s).toString(), c.path);
        }
    }
}

TEST(FileArtifact, LongFilesAreCutByCharacters)
{
    const test::TempWorkspace workspace;
    // A decomposed "é" straddles each limit: the cut keeps it whole.
    const QString markdown = QString(99'999, u'm') + u"e\u0301"_s + QString(20'000, u'z');
    const QString code = QString(49'999, u'c') + u"e\u0301"_s + QString(10'000, u'z');
    // 40 times "deep/" and "big.py" make a path of 206 characters, which must come through whole
    // although the code beside it is cut.
    const QString longPath = u"deep/"_s.repeated(40) + u"big.py"_s;
    workspace.write(u"big.md"_s, markdown.toUtf8());
    workspace.write(longPath, code.toUtf8());

    const auto [markdownType, markdownValue] =
        onlyRepresentation(FileArtifact::output(u"big.md"_s, QString::fromUtf8(workspace.read(u"big.md"_s))));
    EXPECT_EQ(markdownType, u"text/markdown"_s);
    // The 99,999 m's and the accented letter are 100,000 characters, but that letter takes two
    // UTF-16 units here. The expected text is therefore 100,001 units long, and none of the z's
    // gets in.
    EXPECT_EQ(markdownValue, markdown.left(100'001));

    const auto [codeType, codeValue] =
        onlyRepresentation(FileArtifact::output(longPath, QString::fromUtf8(workspace.read(longPath))));
    EXPECT_EQ(codeType, u"application/vnd.pellox.code+json"_s);
    const QJsonObject payload = jsonObject(codeValue);
    // The same sum with the smaller limit for code: 49,999 c's and the two-unit letter give 50,001
    // units.
    EXPECT_EQ(payload.value(u"code"_s).toString(), code.left(50'001));
    EXPECT_EQ(payload.value(u"path"_s).toString(), longPath);
}

TEST(FileArtifact, CellIsAFreshRichDocWithOneOutputAndSurvivesTheSessionFile)
{
    const test::TempWorkspace workspace;
    const Cell first = FileArtifact::cell(u"src/a.py"_s, u"x = 1\n"_s);
    // Same path and text as the first cell, so the ids are what must differ.
    const Cell second = FileArtifact::cell(u"src/a.py"_s, u"x = 1\n"_s);

    EXPECT_EQ(first.kind, CellKind::richDoc());
    EXPECT_EQ(first.source, u"src/a.py"_s);
    EXPECT_EQ(first.language, std::nullopt);
    EXPECT_TRUE(first.metadata.isEmpty());
    EXPECT_EQ(first.createdAt, std::nullopt);
    EXPECT_EQ(first.outputs, QList<Output>{FileArtifact::output(u"src/a.py"_s, u"x = 1\n"_s)});
    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(first.id, second.id);

    const QString file = workspace.path(u"session.json"_s);
    // Writes and reads an actual JSON file, so the payload, itself JSON text inside a string, is
    // escaped a second time and has to come back unchanged.
    JsonFile::write(file, QJsonObject{{u"cells"_s, QJsonArray{first.toJson()}}});
    const Cell reread = Cell::fromJson(JsonFile::readObject(file).value(u"cells"_s).toArray().at(0));
    EXPECT_EQ(reread, first);
    // A cell already in the current form passes through migration unchanged.
    EXPECT_EQ(FileArtifact::migratedCell(reread), reread);
}

// Cells saved by an older version, read from a stored file and migrated.
TEST(FileArtifact, MigrationConvertsStoredPreformattedArtifacts)
{
    const QJsonArray stored = JsonFile::readObject(testData(u"NotebookKit/artifacts/older-artifact-cells.json"_s))
                                  .value(u"cells"_s)
                                  .toArray();
    // The lines below index cells 0 to 2, so a fixture of another size has to stop the test here.
    ASSERT_EQ(stored.size(), 3);

    const Cell code = Cell::fromJson(stored.at(0));
    const Cell migratedCode = FileArtifact::migratedCell(code);
    ASSERT_EQ(migratedCode.outputs.size(), 2);
    const auto [codeType, payload] = onlyRepresentation(migratedCode.outputs.at(0));
    EXPECT_EQ(codeType, u"application/vnd.pellox.code+json"_s);
    EXPECT_EQ(payload, FileArtifact::codePayload(u"scripts/clean.py"_s, u"if a < b && c > 0:\n    print(\"ok\")"_s));
    // The output after the converted one keeps both its place and its content.
    EXPECT_EQ(migratedCode.outputs.at(1), code.outputs.at(1));
    EXPECT_EQ(migratedCode.id, code.id);
    EXPECT_EQ(migratedCode.metadata, code.metadata);
    EXPECT_EQ(migratedCode.createdAt, code.createdAt);

    const Cell markdown = FileArtifact::migratedCell(Cell::fromJson(stored.at(1)));
    // The expected text still contains &lt;tag&gt;, so entities may be decoded once and no more:
    // another round would turn it into <tag>.
    EXPECT_EQ(onlyRepresentation(markdown.outputs.at(0)),
              std::make_pair(u"text/markdown"_s, u"# Notes\n\n&lt;tag&gt;"_s));

    const Cell capitals = Cell::fromJson(stored.at(2));
    EXPECT_EQ(FileArtifact::migratedCell(capitals), capitals);
}

struct MigrationCase {
    const char *name;
    Cell cell;
    QList<Output> outputs;  // expected after migration
};

// Conversion needs a richDoc cell with a path as source and a data output whose text/html value is
// a string with a complete lower-case pre element. Rows that miss one of these expect their
// outputs back unchanged.
TEST(FileArtifact, MigrationTouchesOnlyOlderArtifactOutputs)
{
    const auto code = [](const QString &path, const QString &text) {
        MimeBundle bundle;
        bundle.setRepresentation(FileArtifact::codeMIME, JSONValue::string(FileArtifact::codePayload(path, text)));
        return Output(bundle);
    };
    const auto markdown = [](const QString &text) {
        MimeBundle bundle;
        bundle.setRepresentation(FileArtifact::markdownMIME, JSONValue::string(text));
        return Output(bundle);
    };
    // Takes the output by value and changes that copy, so preHtml can be shared by many rows. The
    // output must hold data, because the result of asData is used without a check.
    const auto withExtra = [](Output output, const QString &type, const JSONValue &value) {
        output.asData()->setRepresentation(type, value);
        return output;
    };
    // These three carry the same pre text as an old artifact but in a stream, an error and an
    // interactive payload, which migration has to leave alone.
    const Output stream(Stream{Stream::Channel::standardError, u"<pre>x</pre>"_s});
    const Output error(ExecError{u"E"_s, u"<pre>x</pre>"_s, {u"<pre>x</pre>"_s}});
    const Output interactive(
        InteractivePayload{u"r"_s, InteractiveContent::inlineHTML(u"<pre>x</pre>"_s), std::nullopt});
    const Output preHtml = htmlOutput(u"<pre>a &lt; b &amp;&amp; c</pre>"_s);
    Output htmlNumber;
    {
        MimeBundle bundle;
        bundle.setRepresentation(u"text/html"_s, JSONValue::number(1));
        htmlNumber = Output(bundle);
    }

    // Text is taken from the end of the first pre opening tag up to the closing tag, so inner tags
    // stay: <b>y</b> becomes code as it is written. Whether an output is already current depends
    // on the path: for a.py the code type counts, but n.md holding the code type is still
    // converted to markdown. The 100,010 k's stay whole, although a new output made from a file
    // would be cut at that length.
    const std::vector<MigrationCase> cases = {
        {"code artifact", artifact(u"a.py"_s, {preHtml}), {code(u"a.py"_s, u"a < b && c"_s)}},
        {"markdown artifact", artifact(u"notes.md"_s, {htmlOutput(u"<pre># Notes</pre>"_s)}),
         {markdown(u"# Notes"_s)}},
        {"markdown by the whole source in capitals", artifact(u"A.MARKDOWN"_s, {htmlOutput(u"<pre>x</pre>"_s)}),
         {markdown(u"x"_s)}},
        {"attributes and inner tags", artifact(u"a.py"_s, {htmlOutput(u"<p><pre class=\"x\"><b>y</b></pre>"_s)}),
         {code(u"a.py"_s, u"<b>y</b>"_s)}},
        {"other representations dropped",
         artifact(u"a.py"_s, {withExtra(preHtml, u"text/plain"_s, JSONValue::string(u"a"_s))}),
         {code(u"a.py"_s, u"a < b && c"_s)}},
        {"markdown text is not cut", artifact(u"n.md"_s, {htmlOutput(u"<pre>"_s + QString(100'010, u'k') + u"</pre>"_s)}),
         {markdown(QString(100'010, u'k'))}},
        {"each output at its place",
         artifact(u"a.py"_s, {stream, preHtml, error, interactive, preHtml}),
         {stream, code(u"a.py"_s, u"a < b && c"_s), error, interactive, code(u"a.py"_s, u"a < b && c"_s)}},
        {"already current", artifact(u"a.py"_s, {withExtra(preHtml, FileArtifact::codeMIME, JSONValue::string(u"{}"_s))}),
         {withExtra(preHtml, FileArtifact::codeMIME, JSONValue::string(u"{}"_s))}},
        {"markdown already current",
         artifact(u"n.md"_s, {withExtra(preHtml, FileArtifact::markdownMIME, JSONValue::string(u"x"_s))}),
         {withExtra(preHtml, FileArtifact::markdownMIME, JSONValue::string(u"x"_s))}},
        {"markdown target but code type held", artifact(u"n.md"_s, {withExtra(preHtml, FileArtifact::codeMIME, JSONValue::string(u"{}"_s))}),
         {markdown(u"a < b && c"_s)}},
        {"PRE in capitals", artifact(u"a.py"_s, {htmlOutput(u"<PRE>x</PRE>"_s)}), {htmlOutput(u"<PRE>x</PRE>"_s)}},
        {"no closing tag", artifact(u"a.py"_s, {htmlOutput(u"<pre>x"_s)}), {htmlOutput(u"<pre>x"_s)}},
        {"opening tag never ends", artifact(u"a.py"_s, {htmlOutput(u"<pre"_s)}), {htmlOutput(u"<pre"_s)}},
        {"HTML that is not text", artifact(u"a.py"_s, {htmlNumber}), {htmlNumber}},
        {"empty bundle", artifact(u"a.py"_s, {Output(MimeBundle{})}), {Output(MimeBundle{})}},
        {"rich outputs without a path", artifact(u""_s, {preHtml}), {preHtml}},
        {"not an artifact cell",
         Cell{QUuid::createUuid(), CellKind::code(), u"a.py"_s, Language::python, {preHtml}, {}, std::nullopt},
         {preHtml}},
    };
    for (const MigrationCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Cell migrated = FileArtifact::migratedCell(c.cell);
        EXPECT_EQ(migrated.outputs, c.outputs);
        // Puts the old outputs back and compares the whole cell, which shows that id, source,
        // metadata and the other fields were not touched, without naming them one by one.
        Cell rest = migrated;
        rest.outputs = c.cell.outputs;
        EXPECT_EQ(rest, c.cell);
    }
}

TEST(FileArtifact, PayloadIsCompactSortedAndEscapesSlashes)
{
    // The payload is compared as text, not as parsed JSON, because key order and escapes are part
    // of the contract: "code" comes before "path", a slash becomes \/, control characters use
    // short escapes, and an empty file still has its "code" key.
    const struct {
        QString path;
        QString code;
        QString payload;
    } cases[] = {
        {u"a.py"_s, u"x = 1"_s, uR"({"code":"x = 1","path":"a.py"})"_s},
        {u"/abs/b.sh"_s, u"echo \"hi\"\n\ttab\r"_s, uR"({"code":"echo \"hi\"\n\ttab\r","path":"\/abs\/b.sh"})"_s},
        {u"e.txt"_s, u""_s, uR"({"code":"","path":"e.txt"})"_s},
        {u"u.txt"_s, u"日本 🙂"_s, uR"({"code":"日本 🙂","path":"u.txt"})"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileArtifact::codePayload(c.path, c.code), c.payload) << c.path.toStdString();
}

} // namespace
