/*
 * Reads files through ReadFileTool and checks the numbered lines, the notes added when something
 * is left out, and the errors for files that cannot be shown. Two limits interact: a window of
 * lines chosen by offset and limit, and a byte cap on the body. The total in the note counts the
 * lines of the whole file, even when only a part is returned. The helper lets exceptions through,
 * so the failure tests can inspect them.
 */
#include "ToolKit/ReadFileTool.h"

#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/ToolError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

QString read(const ToolContext &context, const QString &arguments)
{
    ReadFileTool tool;
    return runTask(tool.execute(arguments, context)).modelFacingText;
}

// The last line gets no newline, because the tool would number the empty text after it as one more
// line.
QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + (i < count ? "\n" : "");
    return text;
}

} // namespace

TEST(ReadFileTool, LineWindows)
{
    TempWorkspace ws;
    ws.write(u"ab.txt"_s, "a\nb\n");
    ws.write(u"empty.txt"_s, "");
    ws.write(u"three.txt"_s, "x\ny\nz");
    ws.write(u"long.txt"_s, numberedLines(2500));
    ws.write(u"crlf.txt"_s, "a\r\nb");
    const ToolContext context(ws.root());

    struct Case {
        QString arguments;
        QString expected;
    };
    // Offsets count from 1, and a trailing newline opens a further empty line, so "a\nb\n" shows
    // three. An offset of -5 is read as 1, one past the end gives empty text without a note, and a
    // limit of 0 gives only the note, with the empty range 1–0.
    const QList<Case> cases{
        {uR"({"path":"ab.txt"})"_s, u"1\ta\n2\tb\n3\t"_s},
        {uR"({"path":"empty.txt"})"_s, u"1\t"_s},
        {uR"({"path":"crlf.txt"})"_s, u"1\ta\r\n2\tb"_s},
        {uR"({"path":"long.txt","offset":2498})"_s, u"2498\tline 2498\n2499\tline 2499\n2500\tline 2500"_s},
        {uR"({"path":"three.txt","offset":-5,"limit":1})"_s,
         u"1\tx\n\n… [showing lines 1–1 of 3 — pass offset/limit to read more, or use search to find specific code]"_s},
        {uR"({"path":"three.txt","offset":9})"_s, QString()},
        {uR"({"path":"three.txt","limit":0})"_s,
         u"\n\n… [showing lines 1–0 of 3 — pass offset/limit to read more, or use search to find specific code]"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(context, c.arguments), c.expected) << c.arguments.toStdString();

    // Without a limit the window is 1000 lines.
    const QString head = read(context, uR"({"path":"long.txt"})"_s);
    EXPECT_TRUE(head.startsWith(u"1\tline 1\n2\tline 2\n"_s));
    EXPECT_TRUE(head.endsWith(u"1000\tline 1000\n\n… [showing lines 1–1000 of 2500 — pass offset/limit to read more, "
                              u"or use search to find specific code]"_s));
}

// A huge file: only the window is kept, the body is cut at 100 KB on a
// character boundary, and the total still counts every line.
TEST(ReadFileTool, HugeFileIsCutAndCounted)
{
    TempWorkspace ws;
    // The 1000-line window would hold about 600 KB of text, so the byte cap cuts it well before
    // the last line.
    const QByteArray line = QString(300, u'é').toUtf8(); // 600 bytes a line
    QFile file(ws.path(u"huge.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Every line ends in a newline, so the count reported is 200000 plus the empty line after the
    // last one.
    for (int i = 0; i < 200'000; ++i)
        file.write(line + '\n');
    file.close();
    const QString text = read(ToolContext(ws.root()), uR"({"path":"huge.txt"})"_s);
    const qsizetype notes = text.indexOf(u"\n\n… ["_s);
    ASSERT_GT(notes, 0);
    // The body may fall short of the cap, since the cut moves back rather than split a two-byte é.
    EXPECT_LE(text.left(notes).toUtf8().size(), ReadFileTool::kMaxBodyBytes);
    EXPECT_FALSE(text.left(notes).contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(text.endsWith(u"showing lines 1–1000 of 200001 — pass offset/limit to read more, or use search to find "
                              u"specific code; truncated to 100 KB]"_s))
        << text.right(200).toStdString();
}

TEST(ReadFileTool, FailuresSayWhatWentWrong)
{
    TempWorkspace ws;
    // The length is given because the bytes include a zero, at which a plain C string would end: 3
    // for "ok\n", 3 for the escapes and 6 for " bytes".
    ws.write(u"binary.bin"_s, QByteArray("ok\n\xff\xfe\x00 bytes", 12));
    ws.mkdir(u"outside"_s);
    ws.write(u"outside/secret.txt"_s, "secret");
    const QString root = ws.mkdir(u"proj"_s);
    ASSERT_TRUE(QFile::link(ws.path(u"outside"_s), ws.path(u"proj/out"_s)));
    // This context is rooted in proj, which puts its sibling folder outside; the one below covers
    // the whole tree, so binary.bin can be read through it.
    const ToolContext context(root);
    const ToolContext top(ws.root());

    try {
        read(top, uR"({"path":"binary.bin"})"_s);
        FAIL() << "expected a failure";
    } catch (const ToolError &error) {
        // The file exists, so the failure must not be reported as a missing one.
        EXPECT_NE(error.kind(), ToolError::Kind::notFound);
        EXPECT_TRUE(error.description().contains(u"not valid UTF-8"_s)) << error.description().toStdString();
    }
    try {
        read(context, uR"({"path":"missing.txt"})"_s);
        FAIL() << "expected a failure";
    } catch (const ToolError &error) {
        EXPECT_EQ(error.description(), u"not found: missing.txt"_s);
    }
    EXPECT_THROW(read(context, uR"({"path":"out/secret.txt"})"_s), ToolContainmentError);
    EXPECT_THROW(read(context, uR"({"offset":1})"_s), ToolError);
}
