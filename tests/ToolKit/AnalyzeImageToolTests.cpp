#include "ToolKit/AnalyzeImageTool.h"
#include "ToolKit/ImageFixtures.h"
#include "ToolKit/ModelTextBudget.h"
#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/ToolDeclarations.h"
#include "ToolKit/ToolError.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
namespace images = pellox::test::images;

namespace {

// The session's side: the vision model's answer (or failure) and the images
// attached to the current request.
struct Session {
    QString answer = u"It shows a chart."_s;
    std::optional<QString> failure;
    QStringList attached;
    QList<std::pair<QStringList, QString>> analyzed; // images and question of each call
};

// The strings are taken by value so that they live in the coroutine's frame; references could
// dangle once it suspends. The session is a pointer and has to outlive the task.
QCoro::Task<QString> analyzeLater(Session *session, QStringList images, QString question)
{
    // Recorded before the wait and before any failure, so a failed analysis counts as a call too.
    session->analyzed.append({images, question});
    // Forces a real suspension, so the tool has to cope with an answer that arrives later from the
    // event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (session->failure)
        throw Error(*session->failure);
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    co_return QString(session->answer);
}

QCoro::Task<QStringList> attachedLater(Session *session)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // A copy for the same reason as above: the tests compare session.attached after the call, and
    // a move would have emptied it.
    co_return QStringList(session->attached);
}

// Both callbacks hold the session by reference, so it has to outlive the tool. They only start the
// coroutines and pass a pointer on, which keeps the coroutine frames free of the lambdas'
// captures.
AnalyzeImageTool toolFor(Session &session)
{
    return AnalyzeImageTool(
        [&session](QStringList images, QString question) {
            return analyzeLater(&session, std::move(images), std::move(question));
        },
        [&session] { return attachedLater(&session); });
}

class AnalyzeImageToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace.write(u"a.png"_s, images::png());
        workspace.write(u"b.png"_s, images::png());
        workspace.write(u"c.gif"_s, images::gif());
        workspace.write(u"d.webp"_s, images::webp());
        // JPEG bytes under a PNG name, to show that the content is believed before the extension.
        // x.WEBP below is the opposite: its content is no image, so just its name is left to go
        // by.
        workspace.write(u"scan.png"_s, images::jpeg());
        workspace.write(u"x.WEBP"_s, "not really an image");
        workspace.write(u"notes.txt"_s, "not an image");
        // Padding goes on the right, which leaves the PNG signature at the front intact. This file
        // has exactly the largest size accepted, and the next one is a single byte over.
        workspace.write(u"exact.png"_s, images::png().leftJustified(6000000, '\0'));
        workspace.write(u"over.png"_s, images::png().leftJustified(6000001, '\0'));
        // A folder with an image's name, so the extension alone would let it through.
        workspace.mkdir(u"folder.png"_s);
    }

    ToolResult run(const QString &arguments)
    {
        // Each run gets a new tool but the same session, so changes to the answer or failure take
        // effect on the next run. The tool is a local, which is enough because runTask waits for
        // the result.
        AnalyzeImageTool tool = toolFor(session);
        return test::runTask(tool.execute(arguments, ToolContext(workspace.root())));
    }

    // Builds the expected URL from the file's own bytes, so the tool has to send the content
    // unchanged.
    QString dataURL(const QString &mime, const QString &file) const
    {
        return u"data:"_s + mime + u";base64,"_s + QString::fromLatin1(workspace.read(file).toBase64());
    }

    static ToolResult failed(const QString &text) { return ToolResult{.modelFacingText = text, .isError = true}; }

    test::TempWorkspace workspace;
    Session session;
};

} // namespace

TEST_F(AnalyzeImageToolTest, SendsEveryNamedImageOnceWithAllTheQuestions)
{
    struct Case {
        const char *name;
        QString arguments;
        QStringList images; // "mime file" pairs
        QString question;
    };
    // Duplicates are dropped before the limit of 4 applies, which is why five paths naming four
    // files pass. A blank path is skipped, and "path" comes before the entries of "paths". In the
    // same way "question" comes before "questions", joined by line breaks and trimmed.
    const Case cases[] = {
        {"question and path", uR"({"question":"What is the title?","path":"a.png"})"_s, {u"image/png a.png"_s},
         u"What is the title?"_s},
        {"questions alone", uR"({"questions":["What is the total?"],"path":"a.png"})"_s, {u"image/png a.png"_s},
         u"What is the total?"_s},
        {"question and questions joined", uR"({"question":"a","questions":["b","c"],"path":"a.png"})"_s,
         {u"image/png a.png"_s}, u"a\nb\nc"_s},
        {"duplicates and blanks dropped", uR"({"question":"q","path":"a.png","paths":["a.png","","b.png"]})"_s,
         {u"image/png a.png"_s, u"image/png b.png"_s}, u"q"_s},
        {"four distinct of five", uR"({"question":"q","paths":["a.png","b.png","a.png","c.gif","d.webp"]})"_s,
         {u"image/png a.png"_s, u"image/png b.png"_s, u"image/gif c.gif"_s, u"image/webp d.webp"_s}, u"q"_s},
        {"content before name", uR"({"question":"q","paths":["scan.png","x.WEBP"]})"_s,
         {u"image/jpeg scan.png"_s, u"image/webp x.WEBP"_s}, u"q"_s},
        {"named by the file the path resolves to", uR"({"question":"q","path":"x.WEBP/."})"_s,
         {u"image/webp x.WEBP"_s}, u"q"_s},
        {"exactly six million bytes", uR"({"question":"  q \n","path":"exact.png"})"_s, {u"image/png exact.png"_s},
         u"q"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all cases, so calls of the case before have to be cleared for the
        // count of 1 to mean anything.
        session.analyzed.clear();
        EXPECT_EQ(run(c.arguments), ToolResult{.modelFacingText = session.answer});
        ASSERT_EQ(session.analyzed.size(), 1);
        QStringList expected;
        // Splits at the first space: section 0 is the MIME type, and everything from section 1 on
        // is the file name.
        for (const QString &pair : c.images)
            expected.append(dataURL(pair.section(u' ', 0, 0), pair.section(u' ', 1)));
        EXPECT_EQ(session.analyzed[0].first, expected);
        EXPECT_EQ(session.analyzed[0].second, c.question);
    }
}

TEST_F(AnalyzeImageToolTest, RefusesBadInputWithAReadableErrorAndNoAnalysis)
{
    struct Case {
        const char *name;
        QString arguments;
        QString error;
    };
    // The order of checks shows in the cases: the number of paths is judged before any file is
    // opened. In the size message both figures read 6 MB, since 6000001 bytes is shown in whole
    // megabytes.
    const Case cases[] = {
        {"blank question", uR"({"question":"  ","path":"a.png"})"_s,
         u"pose at least one specific question about the image (what do you need to know?)"_s},
        {"no question at all", uR"({"path":"a.png"})"_s,
         u"pose at least one specific question about the image (what do you need to know?)"_s},
        // Checked before any file is read: these do not exist.
        {"five paths", uR"({"question":"q","paths":["1.png","2.png","3.png","4.png","5.png"]})"_s,
         u"too many images (5) — analyze at most 4 per call"_s},
        {"one byte too large", uR"({"question":"q","path":"over.png"})"_s,
         u"over.png is too large (6 MB > 6 MB) — downscale it first (e.g. with run_code + Pillow)."_s},
        {"second path not an image", uR"({"question":"q","paths":["a.png","notes.txt"]})"_s,
         u"notes.txt doesn't look like a supported image (png/jpeg/gif/webp)."_s},
        {"no paths, nothing attached", uR"({"question":"q"})"_s,
         u"no image to analyze — the current request has no attached images (attachments from earlier turns are no "
         u"longer available). Pass `path` to an image file in the workspace, or ask the user to attach one."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.arguments), failed(c.error));
        // This also holds when the first path is fine and the second is not, so all files are
        // checked before the model is asked.
        EXPECT_TRUE(session.analyzed.isEmpty());
    }
}

TEST_F(AnalyzeImageToolTest, UsesTheAttachedImagesWhenNoPathIsGiven)
{
    session.attached = {u"data:image/png;base64,AAAA"_s, u"data:image/png;base64,BBBB"_s,
                        u"data:image/jpeg;base64,CCCC"_s};
    EXPECT_EQ(run(uR"({"question":"Compare them"})"_s), ToolResult{.modelFacingText = session.answer});
    ASSERT_EQ(session.analyzed.size(), 1);
    // The attached URLs are handed over as they are and in their order. Three of them share no
    // file, so the failure text below can give just their number.
    EXPECT_EQ(session.analyzed[0].first, session.attached);

    session.failure = u"vision model unavailable"_s;
    EXPECT_EQ(run(uR"({"question":"Compare them"})"_s),
              failed(u"image analysis failed (3 attached image(s)): vision model unavailable"_s));
}

TEST_F(AnalyzeImageToolTest, ReportsAFailedAnalysisAndCapsALongAnswer)
{
    // The message lists the paths in the order given, followed by the model's own error text.
    session.failure = u"HTTP 503 busy"_s;
    EXPECT_EQ(run(uR"({"question":"q","paths":["a.png","b.png"]})"_s),
              failed(u"image analysis failed (a.png, b.png): HTTP 503 busy"_s));

    // A failure left set would be thrown before the answer is looked at.
    session.failure.reset();
    // One byte per character in UTF-8, so 30000 bytes against a limit of 24000.
    session.answer = QString(30000, u'x');
    const ToolResult capped = run(uR"({"question":"q","path":"a.png"})"_s);
    EXPECT_EQ(capped, ToolResult{.modelFacingText = ModelTextBudget::cap(session.answer, 24000)});
    // Checks the limit in bytes on its own, because the comparison above would agree with whatever
    // cap() returns.
    EXPECT_LE(capped.modelFacingText.toUtf8().size(), 24000);
}

// These cases end in an exception instead of an error result: arguments of the wrong type, a path
// that leaves the workspace, a file that is missing and a folder.
TEST_F(AnalyzeImageToolTest, ThrowsForArgumentsAndFilesItCannotUse)
{
    EXPECT_THROW(run(uR"({"question":7})"_s), ToolError);
    EXPECT_THROW(run(uR"({"question":"q","path":"../elsewhere/a.png"})"_s), ToolContainmentError);
    try {
        // The first path is valid, so the missing second one has to stop the call; the check after
        // these cases confirms that nothing was analyzed.
        run(uR"({"question":"q","paths":["a.png","missing.png"]})"_s);
        // EXPECT_THROW could not look at the error's kind, so the exception is caught by hand and
        // a call that returns is reported here.
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const ToolError &error) {
        EXPECT_EQ(error.kind(), ToolError::Kind::notFound);
    }
    EXPECT_THROW(run(uR"({"question":"q","path":"folder.png"})"_s), ToolError);
    EXPECT_TRUE(session.analyzed.isEmpty());

    const AnalyzeImageTool tool = toolFor(session);
    EXPECT_EQ(tool.name(), u"analyze_image"_s);
    EXPECT_EQ(tool.parametersJSONSchema(), ToolDeclarations::analyzeImage().parametersJSONSchema);
    EXPECT_EQ(tool.safety(u"{}"_s), SafetyClass::auto_);
    EXPECT_FALSE(tool.isEdit());
}
