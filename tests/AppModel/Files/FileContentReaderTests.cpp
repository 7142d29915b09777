// The content view's reader on real files: the byte cap, cuts inside a
// character, empty and binary files, line splitting with colour runs, the
// gutter widths, a huge sparse file read without reading it whole, and a
// FIFO refused without blocking.
#include "AppModel/Files/FileContentReader.h"

#include "AppModel/Files/CSVTableLoad.h"
#include "AppModel/Files/RenderKind.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QFile>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;

namespace pellox {
namespace {

// A result without lines gives an empty list here, while an empty file gives a list holding one
// empty string. Comparisons can therefore tell a refused file from an empty one, and no empty
// optional is dereferenced.
QStringList texts(const FileContentReader::Result &result)
{
    QStringList shown;
    for (const ColouredLine &line : result.lines.value_or(QList<ColouredLine>()))
        shown.append(line.text);
    return shown;
}


// Three sizes around the cap: 400,000 bytes pass whole, 400,001 bytes lose one, and a two-byte
// character straddling the cap is dropped entirely. In each case bytes holds the size on disk, not
// the amount shown.
TEST(FileContentReader, TheCapKeepsTheFirst400000BytesAndReportsTheWholeSize)
{
    TempWorkspace ws;
    const QString exact = ws.write(u"exact.txt"_s, QByteArray(400'000, 'a'));
    const FileContentReader::Result whole = FileContentReader::read(exact);
    EXPECT_FALSE(whole.note);
    EXPECT_EQ(whole.bytes, 400'000);
    EXPECT_EQ(texts(whole), QStringList{QString(400'000, u'a')});

    // One byte over is enough to cut. The lines are then the 400,000 kept characters, an empty
    // line and the truncation notice, while note stays unset because a cut file is still shown.
    const QString over = ws.write(u"over.txt"_s, QByteArray(400'001, 'a'));
    const FileContentReader::Result cut = FileContentReader::read(over);
    EXPECT_EQ(cut.bytes, 400'001);
    EXPECT_EQ(texts(cut), (QStringList{QString(400'000, u'a'), QString(), u"\u2026 (truncated \u2014 file is large)"_s}));

    // The cap falls between the two bytes of "é": the cut goes back before it.
    const QString accent = ws.write(u"accent.txt"_s, QByteArray(399'999, 'b') + "\xC3\xA9" + "tail");
    // The file has 399,999 + 2 + 4 = 400,005 bytes. A cut at 400,000 would keep 0xC3 without its
    // 0xA9, which is invalid UTF-8 and would make a text file look binary; dropping the lone byte
    // leaves 399,999 characters.
    const FileContentReader::Result backed = FileContentReader::read(accent);
    EXPECT_FALSE(backed.note);
    EXPECT_EQ(backed.bytes, 400'005);
    // The kept text, the empty line and the notice make three. The fatal check also guards the
    // first() call below.
    ASSERT_EQ(backed.lines->size(), 3);
    EXPECT_EQ(backed.lines->first().text, QString(399'999, u'b'));
}

TEST(FileContentReader, EmptyBinaryAndUnreadableFiles)
{
    TempWorkspace ws;
    // An empty file is readable text: it has one empty line and no missing lines, so it differs
    // from a refused one.
    const FileContentReader::Result empty = FileContentReader::read(ws.write(u"empty.txt"_s, ""));
    EXPECT_EQ(texts(empty), QStringList{QString()});
    EXPECT_EQ(empty.bytes, 0);
    // A newline at the end opens one more, empty line, so two terminated lines come back as three
    // entries.
    EXPECT_EQ(texts(FileContentReader::read(ws.write(u"ab.txt"_s, "a\nb\n"))),
              (QStringList{u"a"_s, u"b"_s, QString()}));

    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The size is 2 + 2 + 5 = 9 bytes and is
    // still reported although the content is refused, unlike the unreadable paths below, which
    // report 0.
    const FileContentReader::Result binary = FileContentReader::read(ws.write(u"blob.bin"_s, "ok\xff\xfe rest"));
    EXPECT_EQ(binary.note, u"Binary file"_s);
    EXPECT_FALSE(binary.lines);
    EXPECT_EQ(binary.bytes, 9);
    // A whole character missing its end inside the file (not at a cut) is binary.
    EXPECT_EQ(FileContentReader::read(ws.write(u"half.txt"_s, "ab\xC3")).note, u"Binary file"_s);

    // A path with nothing behind it and a folder end in the same note, so callers need no separate
    // case for folders.
    for (const QString &path : {ws.path(u"missing.txt"_s), ws.mkdir(u"folder"_s)}) {
        const FileContentReader::Result unreadable = FileContentReader::read(path);
        EXPECT_EQ(unreadable.note, u"Couldn't read file"_s) << path.toStdString();
        EXPECT_EQ(unreadable.bytes, 0);
    }
}

TEST(FileContentReader, AFifoIsRefusedWithoutBlockingItsReader)
{
    TempWorkspace ws;
    const QString fifo = ws.path(u"pipe.csv"_s);
    // Opening a FIFO for reading normally waits until some writer opens it, and none exists here.
    // The .csv name lets the same path go through the table loader as well as the preview.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Read on a thread of its own, so that a reader stuck on the FIFO fails
    // the test instead of hanging it; a writer frees it afterwards.
    std::atomic<bool> done = false;
    // These three are written by the reader thread and read by the test only after join(), so they
    // need no lock of their own.
    FileContentReader::Result preview;
    CSVTableLoad::Table table;
    std::optional<QString> refusal;
    // The three entry points run one after the other and done is set last, so a true flag means
    // that none of them is still waiting on the FIFO.
    std::thread reader([&] {
        preview = FileContentReader::read(fifo);
        table = CSVTableLoad::load(fifo);
        refusal = FileContentReader::editRefusal(fifo);
        done = true;
    });
    // Taken before any writer appears, so it records whether the calls came back by themselves.
    // The verdict has to wait until after the join.
    const bool returned = test::eventually([&] { return done.load(); });
    // Opening a FIFO for writing with O_NONBLOCK fails while nobody has it open for reading, so
    // the loop retries. Once a reader waits, the open releases it and the close gives it end of
    // file. One round may not be enough, because each of the three calls could block in turn.
    while (!done) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        std::this_thread::yield();
    }
    // Join before the fatal check: ASSERT_TRUE returns from the test at once, and destroying a
    // thread that is still joinable ends the whole process.
    reader.join();
    ASSERT_TRUE(returned);
    EXPECT_EQ(preview.note, u"Couldn't read file"_s);
    EXPECT_FALSE(preview.lines);
    EXPECT_EQ(table.note, QString::fromUtf8(CSVTableLoad::unreadableNote));
    EXPECT_EQ(refusal, u"Couldn't read file"_s);
    // A device is no file to preview either.
    EXPECT_EQ(FileContentReader::read(u"/dev/zero"_s).note, u"Couldn't read file"_s);
}

TEST(FileContentReader, LinesKeepTheirColourRuns)
{
    TempWorkspace ws;
    const FileContentReader::Result result = FileContentReader::read(ws.write(u"a.c"_s, "x = 1; /* one\ntwo */\n"));
    // Two lines of code plus the empty one after the final newline. Indexing below relies on this
    // count.
    ASSERT_EQ(result.lines->size(), 3);
    const ColouredLine &first = (*result.lines)[0];
    EXPECT_EQ(first.text, u"x = 1; /* one"_s);
    EXPECT_EQ(first.runs, (QList<SyntaxHighlighter::Run>{{4, 1, SyntaxHighlighter::Role::number},
                                                         {7, 6, SyntaxHighlighter::Role::comment}}));
    // A comment over two lines is cut at the break, each part on its line.
    EXPECT_EQ((*result.lines)[1].runs, (QList<SyntaxHighlighter::Run>{{0, 6, SyntaxHighlighter::Role::comment}}));
    EXPECT_TRUE((*result.lines)[2].runs.isEmpty());
}

// The width depends on the number of digits in the line count: 20 for one or two digits, then 8
// more for each further digit. The pairs sit on both sides of each step, such as 99 with 20 and
// 100 with 28.
TEST(FileContentReader, GutterWidthsByLineCount)
{
    const std::pair<qsizetype, int> cases[] = {{1, 20}, {99, 20}, {100, 28}, {999, 28}, {1'000, 36}, {9'999, 36},
                                               {10'000, 44}, {99'999, 44}};
    for (const auto &[lines, width] : cases)
        EXPECT_EQ(FileContentReader::gutterWidth(lines), width) << lines;
}

TEST(FileContentReader, AHugeSparseFileIsPreviewedByReadingOnlyItsHead)
{
    TempWorkspace ws;
    const QString path = ws.write(u"huge.log"_s, "first line\n");
    // Growing a file with truncate only changes its size, so the test has a 2,000,000,000-byte
    // file without writing that much.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 2'000'000'000), 0);
    // The counter covers the whole process, so only the difference around the call is meaningful.
    // A negative value would make that difference worthless, hence the fatal check after it.
    const qint64 before = test::bytesReadByThisProcess();
    ASSERT_GE(before, 0);
    const FileContentReader::Result result = FileContentReader::read(path);
    const qint64 read = test::bytesReadByThisProcess() - before;
    // The bound leaves room above the 400,000-byte cap for other reads in the process, yet is far
    // below the file's size.
    EXPECT_LT(read, 1'000'000);
    EXPECT_EQ(result.bytes, 2'000'000'000);
    // A sparse file's hole reads as NUL bytes: valid UTF-8, shown cut.
    ASSERT_TRUE(result.lines);
    EXPECT_EQ(result.lines->first().text, u"first line"_s);
    EXPECT_EQ(result.lines->last().text, u"\u2026 (truncated \u2014 file is large)"_s);

    // The Markdown source has its own, larger cap of 2,000,000 bytes, so the bound is larger too.
    // Each NUL byte decodes to one character, which makes the length of the string equal to the
    // cap.
    const qint64 markdownBefore = test::bytesReadByThisProcess();
    const QString markdown = RenderedFile::markdownSource(path);
    EXPECT_LT(test::bytesReadByThisProcess() - markdownBefore, 3'000'000);
    EXPECT_EQ(markdown.size(), 2'000'000);
}

TEST(RenderKind, ByExtensionInAnyCase)
{
    const struct {
        const char *extension;
        std::optional<RenderKind> kind;
    } cases[] = {
        {"md", RenderKind::markdown},   {"MD", RenderKind::markdown},   {"mkdn", RenderKind::markdown},
        {"html", RenderKind::webPage},  {"XHTML", RenderKind::webPage}, {"svg", RenderKind::webPage},
        {"pdf", RenderKind::webPage},   {"png", RenderKind::image},     {"HEIC", RenderKind::image},
        {"ico", RenderKind::image},     {"tif", RenderKind::image},     {"csv", RenderKind::table},
        {"TSV", RenderKind::table},     {"txt", std::nullopt},          {"", std::nullopt},
        {"log", std::nullopt},
    };
    // The string overload takes a bare extension without its dot. An empty or unlisted extension
    // gives no kind at all rather than a default one.
    for (const auto &c : cases)
        EXPECT_EQ(renderKind(QString::fromUtf8(c.extension)), c.kind) << c.extension;
    // The URL overload finds the extension itself and ignores its case too; a name without a dot
    // has none and so no kind.
    EXPECT_EQ(renderKind(QUrl::fromLocalFile(u"/w/Notes.Md"_s)), RenderKind::markdown);
    EXPECT_EQ(renderKind(QUrl::fromLocalFile(u"/w/Makefile"_s)), std::nullopt);
}

TEST(RenderedFile, MarkdownIsCutAtTwoMillionBytesBackToAWholeCharacter)
{
    TempWorkspace ws;
    EXPECT_EQ(RenderedFile::markdownSource(ws.write(u"exact.md"_s, QByteArray(2'000'000, 'm'))).size(), 2'000'000);
    // Unlike the preview, a cut Markdown source gets no notice added: the length is exactly the
    // cap.
    EXPECT_EQ(RenderedFile::markdownSource(ws.write(u"over.md"_s, QByteArray(2'000'001, 'm'))).size(), 2'000'000);
    // The cap of 2,000,000 falls after 0xC3, the first byte of the accent, so the result ends one
    // byte earlier, at 1,999,999 characters.
    const QString accent = RenderedFile::markdownSource(ws.write(u"accent.md"_s, QByteArray(1'999'999, 'm') + "\xC3\xA9!"));
    EXPECT_EQ(accent, QString(1'999'999, u'm'));
    // The function returns only a string, so failures come back as Markdown themselves: a short
    // sentence in underscores, which renders as italics.
    EXPECT_EQ(RenderedFile::markdownSource(ws.write(u"bin.md"_s, "\xff\xfe")), u"_Binary or non-UTF8 file._"_s);
    EXPECT_EQ(RenderedFile::markdownSource(ws.path(u"none.md"_s)), u"_Couldn't read file._"_s);
}

TEST(RenderedFile, TheFolderRuleResolvesLinksAndTheLinkPolicyByScheme)
{
    TempWorkspace ws;
    ws.write(u"site/index.html"_s, "<p>");
    ws.write(u"site/img/a.png"_s, "");
    ws.write(u"secret.txt"_s, "");
    // The link lies inside the folder and its target outside, so comparing the paths as text would
    // let it through.
    ASSERT_TRUE(QFile::link(ws.path(u"secret.txt"_s), ws.path(u"site/out.txt"_s)));
    const QString folder = ws.path(u"site"_s);
    EXPECT_TRUE(RenderedFile::mayLoad(ws.path(u"site/img/a.png"_s), folder));
    EXPECT_TRUE(RenderedFile::mayLoad(ws.path(u"site/index.html"_s), folder));
    EXPECT_FALSE(RenderedFile::mayLoad(ws.path(u"secret.txt"_s), folder));
    // This path begins with the folder's own text and leaves it through "..", so it has to be
    // resolved before the comparison.
    EXPECT_FALSE(RenderedFile::mayLoad(ws.path(u"site/../secret.txt"_s), folder));
    EXPECT_FALSE(RenderedFile::mayLoad(ws.path(u"site/out.txt"_s), folder));
    // A file that does not exist is refused even though its path lies inside the folder, and an
    // empty folder allows nothing.
    EXPECT_FALSE(RenderedFile::mayLoad(ws.path(u"site/missing.png"_s), folder));
    EXPECT_FALSE(RenderedFile::mayLoad(ws.path(u"site/img/a.png"_s), QString()));

    using RenderedFile::LinkAction;
    const QUrl page = QUrl::fromLocalFile(ws.path(u"site/index.html"_s));
    // The same address can have two answers: a clicked https link opens externally, while an
    // unclicked load of it is allowed. data: behaves likewise, refused on a click and allowed
    // otherwise. Clicked local files follow the folder rule, and a fragment of the current page
    // stays in the view.
    const struct {
        QUrl target;
        bool clicked;
        LinkAction action;
    } cases[] = {
        {QUrl(u"https://example.com/"_s), true, LinkAction::openExternally},
        {QUrl(u"http://example.com/"_s), true, LinkAction::openExternally},
        {QUrl(u"https://example.com/"_s), false, LinkAction::allow},
        {QUrl::fromLocalFile(ws.path(u"site/img/a.png"_s)), true, LinkAction::allow},
        {QUrl::fromLocalFile(ws.path(u"secret.txt"_s)), true, LinkAction::refuse},
        {QUrl(page.toString() + u"#part"_s), true, LinkAction::allow},
        {QUrl(u"mailto:someone@example.com"_s), true, LinkAction::refuse},
        {QUrl(u"vscode://file/etc/passwd"_s), true, LinkAction::refuse},
        {QUrl(u"data:text/html,hi"_s), true, LinkAction::refuse},
        {QUrl(u"data:text/html,hi"_s), false, LinkAction::allow},
        {QUrl(), true, LinkAction::allow},
        {QUrl(u"pellox-file://token/other.html"_s), true, LinkAction::refuse},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RenderedFile::linkAction(c.target, c.clicked, page, folder), c.action) << c.target.toString().toStdString();
}

} // namespace
} // namespace pellox
