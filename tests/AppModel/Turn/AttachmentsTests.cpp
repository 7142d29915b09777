// Composer attachments read from real files and folders on a worker thread,
// in the order picked; what the composer may send; and the sandbox switch,
// also in the middle of a real agent's turn.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/TurnOutcome.h"
#include "AppModel/Session/SessionSupport.h"
#include "AppModel/Turn/AttachmentReader.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "KernelKit/PythonKernel.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "Support/Ids.h"
#include "Support/JsonFile.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/LinkTrees.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/PendingAnswers.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/TestImages.h"
#include "support/model/FakeProvider.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::eventually;
using pellox::test::FakeProvider;
using pellox::test::makeLink;
using pellox::test::runTask;
using pellox::test::TempWorkspace;
namespace AR = pellox::AttachmentReader;

namespace {

// Repeats the piece once more than the whole division gives, then cuts to exactly `size` bytes.
// With the 16-byte "plain text line\n" and 300,000 the division gives 18,750, so 18,751 copies
// make 300,016 bytes and 16 are cut off. The piece must not be empty, since its size is the
// divisor. The cut counts bytes and can split a multi-byte letter at the end.
QByteArray repeatedTo(const QByteArray &piece, qsizetype size)
{
    QByteArray bytes = piece.repeated(size / piece.size() + 1);
    bytes.truncate(size);
    return bytes;
}

// A gated tool that calls `during` while its first call runs.
class GatedTool : public Tool {
public:
    explicit GatedTool(std::function<void()> during) : m_during(std::move(during)) {}
    QString name() const override { return u"note"_s; }
    QString description() const override { return u"Notes."_s; }
    // Being gated makes the call subject to the approval policy: under autoApproveAll it runs
    // unasked, under manual it goes through the approver first.
    SafetyClass safetyClass() const override { return SafetyClass::gated; }
    QString parametersJSONSchema() const override { return u"{\"type\":\"object\"}"_s; }
    QCoro::Task<ToolResult> execute(QString, ToolContext) override
    {
        // Counted before the callback, so `during` fires inside the first call, before that call
        // has returned its result, and later calls skip it.
        ++runs;
        if (runs == 1)
            m_during();
        co_return ToolResult::text(u"done"_s);
    }
    // Read by the test after the turn to tell that both calls really ran.
    int runs = 0;

private:
    std::function<void()> m_during;
};

// Fixture with a fresh session per test on the base class's folder. The helpers turn the
// asynchronous reading into a plain call: they start it, wait until the session reports no
// reading, and return the attachment list.
class AttachmentsTest : public pellox::test::SessionStoreFixture {
protected:
    void SetUp() override { session = make(m_folder.root()); }
    void TearDown() override
    {
        // Switching the sandbox off writes the policy into the shared standard settings. Left
        // there, it would carry over into tests that run later in the same process.
        SettingsStore::standard().remove(u"pellox.approvalPolicy"_s);
        // Reads run on a worker thread, so the session and the temporary files must outlast them.
        // Waiting here keeps both alive until the last read is in.
        ASSERT_TRUE(eventually([this] { return !session->isReadingAttachments(); }));
    }

    // OpenRouter's key in the keychain while this lives, under the lock that
    // other suites storing the same item take too; `set` when it was stored
    // and no key came from the environment.
    struct OpenRouterKey {
        // Declared before `set`, so the lock is taken before the keychain is touched. The
        // destructor body runs before members are destroyed, so the item is also removed while the
        // lock is still held.
        const pellox::test::KeyringLock lock;
        // The && stops at an environment key: nothing is stored then and `set` is false. Tests
        // assert on it first, because their requests are meant to use the stored key.
        const bool set = !EnvironmentKeys::key(Backend::openRouter) &&
                         Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter));
        ~OpenRouterKey() { Keychain::remove(keychainAccount(Backend::openRouter)); }
    };

    // The service fails every call at once; the agent's retries come without a wait.
    static void failEveryCall(test::LoopbackHttpServer &server)
    {
        server.setHandler([](const test::RecordedRequest &) {
            return test::ScriptedResponse::json(500, R"({"error":{"message":"upstream down"}})")
                .header("Retry-After", "0");
        });
    }

    // Attaches and waits until the reads are in.
    QList<Attachment> attached(const QStringList &paths)
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        // Adds to what the composer already holds, so a test that calls this on a fresh session
        // gets just its own files back.
        session->attach(urls);
        EXPECT_TRUE(eventually([this] { return !session->isReadingAttachments(); }));
        return session->attachments();
    }
    QList<Attachment> folderAttached(const QString &folder)
    {
        // Emptied first, so the result holds only this folder's files even when one test walks
        // several folders on the same session.
        session->setAttachments({});
        session->attachFolder(QUrl::fromLocalFile(folder));
        EXPECT_TRUE(eventually([this] { return !session->isReadingAttachments(); }));
        return session->attachments();
    }

    // Declared before the session, so it is destroyed after it: the files stay on disk for as long
    // as the session exists.
    TempWorkspace files;
    std::unique_ptr<AgentViewModel> session;
};

// Picked files of different kinds go in as one batch, and the results are compared by position.
// Text is cut at 200,000 bytes, while `bytes` reports the file's full size. An image gets a
// thumbnail, and a data URL only if it is small enough to send.
TEST_F(AttachmentsTest, PickedFiles)
{
    const QImage picture = test::halves({400, 200}, Qt::red, Qt::blue);
    // The encoded picture is far smaller than the sizes needed. The padding below brings the files
    // to exactly 2,000,000 and 7,000,000 bytes, one on either side of the limit for a data URL.
    const QByteArray png = test::encoded(picture, "PNG");
    // Padding after the image's end keeps it a valid PNG of the size wanted.
    const QByteArray smallPNG = png + QByteArray(2'000'000 - png.size(), '\0');
    const QByteArray largePNG = png + QByteArray(7'000'000 - png.size(), '\0');
    const QByteArray ascii = repeatedTo("plain text line\n", 300'000);
    // Two-byte letters placed so that the 200,000-byte cap falls inside one.
    const QByteArray cyrillic = "x" + repeatedTo("Привет, мир! ", 299'999);
    // The name says JPEG but the bytes are plain text. The expected result is text without a
    // thumbnail, so the content decides and not the extension.
    const QByteArray textAsJPEG = "not a photo at all\n";
    const QString missing = files.path(u"gone.txt"_s);

    struct Case {
        QString name;
        QByteArray bytes;
        QString content;
        qint64 size;
        bool thumbnail;
        // Empty for text, and also for a picture too large to send, which still gets its
        // thumbnail.
        std::optional<QString> dataURL;
    };
    // In russian.txt the repeated piece is 22 bytes. After the "x", 9,090 pieces reach byte
    // 199,981, and the 19 bytes left up to the cap end on the first byte of the "р" in "мир". That
    // half letter is dropped, so 199,999 bytes of text are expected.
    const QList<Case> cases = {
        {u"notes.txt"_s, ascii, QString::fromUtf8(ascii.left(200'000)), 300'000, false, std::nullopt},
        {u"russian.txt"_s, cyrillic, QString::fromUtf8(cyrillic.left(199'999)), 300'000, false, std::nullopt},
        {u"shot.png"_s, smallPNG, QString(), 2'000'000, true,
         u"data:image/png;base64,"_s + QString::fromLatin1(smallPNG.toBase64())},
        {u"poster.png"_s, largePNG, QString(), 7'000'000, true, std::nullopt},
        {u"photo.jpg"_s, textAsJPEG, QString::fromUtf8(textAsJPEG), textAsJPEG.size(), false, std::nullopt},
    };
    QStringList paths;
    for (const Case &c : cases)
        paths.append(files.write(c.name, c.bytes));
    // Goes last, so the indexes of the other results still match those of `cases` and the missing
    // file is got.last().
    paths.append(missing);

    const QList<Attachment> got = attached(paths);
    // One more than the cases: a file that cannot be read keeps its place in the list instead of
    // being left out.
    ASSERT_EQ(got.size(), cases.size() + 1);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(got[i].name, c.name);
        // The sizes are compared first because they print well. The comparison of the text itself
        // uses EXPECT_TRUE, so a failure does not print 200,000 characters.
        EXPECT_EQ(got[i].content.size(), c.content.size());
        EXPECT_TRUE(got[i].content == c.content);
        EXPECT_EQ(got[i].bytes, c.size);
        EXPECT_EQ(got[i].thumbnailData.has_value(), c.thumbnail);
        if (c.thumbnail)
            EXPECT_EQ(test::decodedPNG(*got[i].thumbnailData).size(), QSize(160, 80));
        // Compares the whole optional, so a missing URL must be missing and a present one must
        // carry the padded file's bytes unchanged, in base64.
        EXPECT_TRUE(got[i].imageDataURL == c.dataURL);
    }
    // The Cyrillic cut backed off to a whole letter: the text was not taken for binary.
    EXPECT_FALSE(got[1].content.isEmpty());
    // An unreadable file is an empty attachment.
    EXPECT_EQ(got.last().name, u"gone.txt"_s);
    // A null and an empty QString compare equal, so this checks that there is no text, not which
    // of the two it is.
    EXPECT_EQ(got.last().content, QString());
    EXPECT_EQ(got.last().bytes, 0);
    EXPECT_FALSE(got.last().thumbnailData);
    EXPECT_FALSE(got.last().imageDataURL);
}

// The pixels are stored as 400 by 200, red on the left and blue on the right, with a tag that asks
// for a turn. The embedded thumbnail is plain green, so using it by mistake would show in the
// colours.
TEST_F(AttachmentsTest, ARotatedJPEGIsShownTurned)
{
    const QString path = files.write(u"portrait.jpg"_s,
                                     test::rotatedJPEGWithThumbnail(test::halves({400, 200}, Qt::red, Qt::blue),
                                                                    test::halves({16, 8}, Qt::green, Qt::green)));
    const QList<Attachment> got = attached({path});
    ASSERT_EQ(got.size(), 1);
    ASSERT_TRUE(got[0].thumbnailData);
    const QImage thumb = test::decodedPNG(*got[0].thumbnailData);
    // Turned clockwise: portrait, the stored left half on top, not the embedded thumbnail.
    EXPECT_EQ(thumb.size(), QSize(80, 160));
    // Turned, the picture is 200 by 400 and scales to 80 by 160, so the colours meet at y = 80.
    // One sample lies well above that edge and one well below. The colours are compared loosely
    // because JPEG is lossy.
    EXPECT_TRUE(test::near(thumb.pixelColor(40, 30), Qt::red));
    EXPECT_TRUE(test::near(thumb.pixelColor(40, 130), Qt::blue));
    ASSERT_TRUE(got[0].imageDataURL);
    // The URL keeps the file's own type, JPEG, although the thumbnail is a PNG. Only the prefix is
    // checked here.
    EXPECT_TRUE(got[0].imageDataURL->startsWith(u"data:image/jpeg;base64,"_s));
}

TEST_F(AttachmentsTest, AHugeSparseFileIsMeasuredNotRead)
{
    const QString path = files.path(u"disk.img"_s);
    {
        // The inner block closes the file before it is attached, so the reader sees its final
        // size.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(2LL * 1024 * 1024 * 1024)); // sparse: no blocks written
    }
    const QList<Attachment> got = attached({path});
    ASSERT_EQ(got.size(), 1);
    // The LL suffix matters: 2 × 1024 × 1024 × 1024 is 2,147,483,648, one more than a 32-bit int
    // can hold. The size must also come through the attachment as a 64-bit number.
    EXPECT_EQ(got[0].bytes, 2LL * 1024 * 1024 * 1024);
    // Zero bytes are valid UTF-8: the text is the cap's worth of them.
    EXPECT_EQ(got[0].content.size(), AR::maxTextBytes);
    EXPECT_FALSE(got[0].thumbnailData);
    EXPECT_FALSE(got[0].imageDataURL);
}

// Three attach calls follow one another without a wait, so later picks are made while the first
// may still be reading. The list must follow the picks and not the moment a read ends.
TEST_F(AttachmentsTest, AttachmentsArriveInTheOrderPickedAndGoById)
{
    // The large picture is read first yet takes longer than the small text after it.
    const QByteArray png = test::encoded(test::halves({400, 200}, Qt::red, Qt::blue), "PNG");
    const QString big = files.write(u"big.png"_s, png + QByteArray(5'000'000, '\0'));
    const QString small = files.write(u"small.txt"_s, "tiny");
    session->attach({QUrl::fromLocalFile(big)});
    session->attach({QUrl::fromLocalFile(small)});
    // The same file a second time is not merged with the first: it becomes an entry of its own
    // with its own id.
    session->attach({QUrl::fromLocalFile(small)});
    ASSERT_TRUE(eventually([this] { return !session->isReadingAttachments(); }));
    QList<Attachment> got = session->attachments();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].name, u"big.png"_s);
    EXPECT_EQ(got[1].name, u"small.txt"_s);
    EXPECT_NE(got[1].id, got[2].id);

    // Both small.txt entries have the same name and content, so only the id can tell which one
    // goes. The later one must stay.
    session->removeAttachment(got[1].id);
    // A fresh random id matches no attachment, and removing it must leave the list as it is.
    session->removeAttachment(QUuid::createUuid());
    EXPECT_EQ(session->attachments(), (QList<Attachment>{got[0], got[2]}));
}

// Each case fills a new folder, attaches it and compares the names found, in order. The names are
// paths relative to the folder, sorted, whatever order the files were written in.
TEST_F(AttachmentsTest, FolderWalks)
{
    struct Case {
        const char *name;
        std::function<void(const TempWorkspace &)> fill;
        QStringList names;
        // Left empty where the sizes do not matter; the loop then skips that comparison.
        QList<qint64> sizes = {};
    };
    const QList<Case> cases = {
        {"skipped folders and hidden files",
         [](const TempWorkspace &ws) {
             // Only src/a.py and docs/notes.md may come back. The others would pass as text, so it
             // is their folder or their leading dot that keeps them out.
             ws.write(u"src/a.py"_s, "print(1)\n");
             ws.write(u"node_modules/x.js"_s, "x\n");
             ws.write(u"target/debug/main.rs"_s, "fn main() {}\n");
             ws.write(u".env"_s, "KEY=1\n");
             ws.write(u".hidden/b.py"_s, "b\n");
             ws.write(u"docs/notes.md"_s, "# notes\n");
         },
         {u"docs/notes.md"_s, u"src/a.py"_s}},
        {"whole names without an extension, no pictures",
         [](const TempWorkspace &ws) {
             ws.write(u"Dockerfile"_s, "FROM debian\n");
             ws.write(u"Makefile"_s, "all:\n");
             ws.write(u"logo.png"_s, test::encoded(test::halves({8, 8}, Qt::red, Qt::blue), "PNG"));
         },
         {u"Dockerfile"_s, u"Makefile"_s}},
        {"at most 50 files",
         [](const TempWorkspace &ws) {
             // Padded to two digits so that name order is also number order. Of f00 to f59 the
             // walk must take f00 to f49.
             for (int i = 0; i < 60; ++i)
                 ws.write(u"f%1.txt"_s.arg(i, 2, 10, QChar(u'0')), "x\n");
         },
         [] {
             QStringList names;
             for (int i = 0; i < 50; ++i)
                 names.append(u"f%1.txt"_s.arg(i, 2, 10, QChar(u'0')));
             return names;
         }()},
        {"the total passes 500,000 bytes with the last file",
         [](const TempWorkspace &ws) {
             // Five files make 450,000 bytes, which is still under the limit, so the sixth is
             // taken whole and brings the total to 540,000. The walk stops after that, leaving f6
             // and f7 out.
             for (int i = 0; i < 8; ++i)
                 ws.write(u"f%1.txt"_s.arg(i), QByteArray(90'000, 'a'));
         },
         {u"f0.txt"_s, u"f1.txt"_s, u"f2.txt"_s, u"f3.txt"_s, u"f4.txt"_s, u"f5.txt"_s},
         {90'000, 90'000, 90'000, 90'000, 90'000, 90'000}},
        {"the total reaches 500,000 bytes exactly",
         [](const TempWorkspace &ws) {
             // Files of 150,000 bytes are cut to 100,000 each, and the cut size is what counts.
             // Five of them make exactly 500,000, so reaching the limit already ends the walk and
             // f5 is left out.
             for (int i = 0; i < 8; ++i)
                 ws.write(u"f%1.txt"_s.arg(i), QByteArray(150'000, 'a'));
         },
         {u"f0.txt"_s, u"f1.txt"_s, u"f2.txt"_s, u"f3.txt"_s, u"f4.txt"_s},
         {100'000, 100'000, 100'000, 100'000, 100'000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew per case and removed at the end of the pass. folderAttached has waited for the
        // reads by then, so the folder does not vanish under the worker.
        TempWorkspace folder;
        c.fill(folder);
        const QList<Attachment> got = folderAttached(folder.root());
        QStringList names;
        QList<qint64> sizes;
        for (const Attachment &attachment : got) {
            names.append(attachment.name);
            sizes.append(attachment.bytes);
            // Folder files come as text only, even where a picked file would get a thumbnail.
            EXPECT_FALSE(attachment.thumbnailData);
            EXPECT_FALSE(attachment.imageDataURL);
        }
        EXPECT_EQ(names, c.names);
        if (!c.sizes.isEmpty())
            EXPECT_EQ(sizes, c.sizes);
    }
}

// Three links try to lead the walk astray: one to a file outside, one to a folder outside, and one
// back up to the folder itself. Only the two real files may be attached.
TEST_F(AttachmentsTest, AFolderWalkEntersNoLinkAndCutsTextAtAWholeCharacter)
{
    TempWorkspace outside;
    outside.write(u"secret.txt"_s, "outside the folder\n");
    TempWorkspace folder;
    folder.write(u"a.txt"_s, "inside\n");
    // 100,001 bytes: the cap falls inside the last two-byte letter.
    const QByteArray russian = "x" + repeatedTo("ж", 100'000);
    folder.write(u"ru.txt"_s, russian);
    makeLink(outside.path(u"secret.txt"_s), folder.path(u"link.txt"_s));
    makeLink(outside.root(), folder.path(u"elsewhere"_s));
    folder.mkdir(u"loop"_s);
    // The target is relative to `loop`, so the link points back at the folder being walked. A walk
    // that followed it would go round in a circle.
    makeLink(u".."_s, folder.path(u"loop/up"_s));

    const QList<Attachment> got = folderAttached(folder.root());
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].name, u"a.txt"_s);
    EXPECT_EQ(got[1].name, u"ru.txt"_s);
    // In a folder walk `bytes` is the capped amount, not the file's size of 100,001. The text is
    // one byte shorter still: the "x" and 49,999 whole letters make 99,999 bytes, and byte 100,000
    // is half a letter.
    EXPECT_EQ(got[1].bytes, 100'000);
    EXPECT_EQ(got[1].content, QString::fromUtf8(russian.left(99'999)));

    // An unreadable or missing folder attaches nothing.
    EXPECT_TRUE(folderAttached(folder.path(u"nowhere"_s)).isEmpty());
}

// Checks the helper that drops an unfinished UTF-8 sequence from the end of a cut buffer. A
// complete last character stays, and an input that is nothing but an unfinished one becomes empty.
TEST(AttachmentReader, WholeCharacters)
{
    const QByteArray euro = "\xE2\x82\xAC"; // three bytes
    const QByteArray face = "\xF0\x9F\x98\x80"; // four bytes
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"abc", "abc"},
        {"a" + euro, "a" + euro},
        {"a" + euro.left(2), "a"},
        {"a" + euro.left(1), "a"},
        {face.left(3), ""},
        {face, face},
        {"\xD0", ""},
        {"", ""},
    };
    for (const auto &[in, out] : cases) {
        // Shown as hex because several inputs end inside a character and would not print as text.
        SCOPED_TRACE(in.toHex().toStdString());
        EXPECT_EQ(AR::wholeCharacters(in), out);
    }
    // Valid bytes are decoded as they are. With a byte that UTF-8 does not allow, the result is
    // empty instead of text with replacement characters, which is how binary data is told from
    // text.
    EXPECT_EQ(AR::utf8Text("ok \xD0\xB6"), u"ok ж"_s);
    EXPECT_EQ(AR::utf8Text("bad \xFF"), QString());
}

// Sending needs an idle session and something to send: text that is more than white space, or at
// least one attachment. A running turn rules it out whatever the composer holds.
TEST_F(AttachmentsTest, WhetherTheComposerCanSend)
{
    const Attachment file{.name = u"a.txt"_s, .content = u"a"_s, .bytes = 1};
    struct Case {
        const char *name;
        bool running;
        QString input;
        QList<Attachment> attachments;
        bool canSend;
    };
    const Case cases[] = {
        {"idle with text", false, u"go"_s, {}, true},
        {"running with text", true, u"go"_s, {}, false},
        {"idle with an attachment only", false, QString(), {file}, true},
        {"idle with blanks and line breaks only", false, u"  \n\t "_s, {}, false},
        {"running with an attachment", true, QString(), {file}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets only the flag, with no turn behind it, so the cases need no agent.
        session->setIsRunning(c.running);
        session->setInput(c.input);
        session->setAttachments(c.attachments);
        EXPECT_EQ(session->canSend(), c.canSend);
    }
    // The last case left the flag on; the session goes into teardown idle again.
    session->setIsRunning(false);
}

// The session counts as unsandboxed only when both flags are set. The second half drives the
// switch itself, which also touches the approval policy and the kernel.
TEST_F(AttachmentsTest, TheSandboxSwitch)
{
    struct Case {
        const char *name;
        bool sandboxDisabled;
        bool allowOutsideRoot;
        bool unsandboxed;
    };
    // The install session runs without the profile, yet is not "unsandboxed".
    const Case cases[] = {
        {"sandboxed", false, false, false},
        {"the install session", true, false, false},
        {"outside the root only", false, true, false},
        {"unsandboxed", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->setSandboxDisabled(c.sandboxDisabled);
        session->setAllowOutsideRoot(c.allowOutsideRoot);
        EXPECT_EQ(session->isUnsandboxed(), c.unsandboxed);
    }

    // Off: manual; back on: the policy stays; the kernel goes either way.
    session->setApprovalPolicy(ApprovalPolicy::autoApproveAll);
    // Off comes first: that pass must take the policy from autoApproveAll to manual. The second
    // pass switches the sandbox on again and must not bring the old policy back.
    for (const bool off : {true, false}) {
        SCOPED_TRACE(off);
        auto kernel = std::make_shared<PythonKernel>(m_folder.root());
        // Watches the kernel without keeping it alive. The shared pointer is moved into the
        // session below, so the test holds no reference that would stop it from expiring.
        std::weak_ptr<PythonKernel> old = kernel;
        session->setKernel(std::move(kernel));
        session->setUnsandboxed(off);
        EXPECT_EQ(session->isUnsandboxed(), off);
        EXPECT_EQ(session->approvalPolicy(), ApprovalPolicy::manual);
        EXPECT_FALSE(session->kernel());
        // The old kernel is shut down in the background, then let go.
        EXPECT_TRUE(eventually([&old] { return old.expired(); }));
    }
}

// Switched off after the first gated call of a running turn: the second one asks.
TEST_F(AttachmentsTest, SwitchingTheSandboxOffMidTurnAsksForTheNextCall)
{
    // Starts with automatic approval, so the first gated call runs without a question and any
    // question must come from the switch.
    session->setApprovalPolicy(ApprovalPolicy::autoApproveAll);
    QList<ApprovalRequest> asked;
    session->setOnNeedsApproval([&](ApprovalRequest request) {
        asked.append(request);
        // Queued, so the answer arrives from the event loop after this handler has returned, not
        // from inside the call that is still asking.
        QMetaObject::invokeMethod(session.get(), [this] { session->resolveApproval(true, false); },
                                  Qt::QueuedConnection);
    });
    // Runs inside the first call of the tool, while the agent is in the middle of its turn.
    auto tool = std::make_shared<GatedTool>([this] { session->setUnsandboxed(true); });
    // One gated call per reply, so the second is requested only after the first has finished and
    // flipped the switch. The closing text ends the turn.
    auto provider = std::make_shared<FakeProvider>(QList<FakeProvider::Reply>{
        FakeProvider::Reply::toolCalls({ToolCallRequest{u"c1"_s, u"note"_s, u"{}"_s}}),
        FakeProvider::Reply::toolCalls({ToolCallRequest{u"c2"_s, u"note"_s, u"{}"_s}}),
        FakeProvider::Reply::text(u"noted twice"_s)});
    // The agent starts with the session's policy as it is now, autoApproveAll. Its questions go
    // through the session's approver and so reach the handler above.
    auto agent = std::make_shared<Agent>(Agent::Setup{
        .provider = provider,
        .model = u"model-a"_s,
        .tools = ToolRegistry({tool}),
        .context = ToolContext(m_folder.root()),
        .approvalPolicy = session->approvalPolicy(),
        .exemptedTools = session->userExemptedTools(),
        .approver = session->approver(),
    });
    // Makes this the agent the session's switch acts on. Without it the change of policy would not
    // reach the running turn.
    session->setCurrentAgent(agent);
    const test::Outcome outcome = runTask(test::drain(agent->run(u"go"_s), {}), std::chrono::seconds(60));
    ASSERT_TRUE(outcome.completed());
    EXPECT_EQ(tool->runs, 2);
    // Two runs but one question: c1 went through under the automatic policy and c2 had to ask.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].toolName, u"note"_s);
    EXPECT_EQ(agent->approvalPolicy(), ApprovalPolicy::manual);
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.approvalPolicy"_s), toString(ApprovalPolicy::manual));
    EXPECT_TRUE(session->isUnsandboxed());
    session->setCurrentAgent(nullptr);
}

// A folder attached in a session reaches the model as the composed message.
// A paste too long to send whole: its chip and the message say that only its
// start goes, the model gets that start and a note where it was cut, and the
// whole text is kept 0600 beside the session — also when the turn fails —
// where a reload finds it and the session's removal takes it away. A short
// paste goes whole and is kept the same way.
TEST_F(AttachmentsTest, APasteIsSentUpToTheCapAndKeptWholeBesideTheSession)
{
    const OpenRouterKey key;
    // Stops before any request is made if the key comes from the environment or could not be
    // stored.
    ASSERT_TRUE(key.set);
    test::LoopbackHttpServer server;
    failEveryCall(server);

    struct Case {
        const char *name;
        qsizetype bytes;
        QString chip;
    };
    // "ä" is two bytes: the cap falls inside one, which is left out whole.
    const QList<Case> cases = {
        {"5.2 MB", 5'200'000, u"5.2 MB · first 200 KB sent"_s},
        {"a short one", 4'000, u"4 KB"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session per case has its own id, and so its own session file and paste folder.
        std::unique_ptr<AgentViewModel> paster = make(m_folder.root());
        paster->setBackend(Backend::openRouter);
        paster->setModel(ModelCatalog::defaultCloud.toString());
        // Sends the provider's requests to the loopback server, so the turn does not go out to the
        // real service.
        paster->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        std::optional<bool> succeeded;
        paster->setOnTurnComplete([&succeeded](bool success, double, QString) { succeeded = success; });
        // The server is shared by the cases, so the count so far marks where this case's requests
        // begin.
        const qsizetype asked = server.requests().size();

        // The piece is 24 bytes long, and both sizes end after "Zeile ä 012345", 15 bytes into a
        // piece. No letter is split there, and with the "x" the text has exactly the wanted size,
        // which the next check confirms.
        const QString whole = QString::fromUtf8(repeatedTo("Zeile ä 0123456789 …\n", c.bytes - 1)) + u'x';
        ASSERT_EQ(whole.toUtf8().size(), c.bytes);
        paster->attachPastedText(whole);
        ASSERT_EQ(paster->attachments().size(), 1);
        const Attachment pasted = paster->attachments().first();
        EXPECT_EQ(pasted.name, u"Pasted text.txt"_s);
        EXPECT_EQ(pasted.sizeNote(), c.chip);
        const QByteArray sentBytes = pasted.content.toUtf8();
        EXPECT_TRUE(whole.startsWith(pasted.content));
        EXPECT_LE(sentBytes.size(), AR::maxTextBytes);
        // A UTF-8 character has at most four bytes, so backing off to a whole one loses at most
        // three. Anything shorter means that more than the split letter was dropped.
        EXPECT_GT(sentBytes.size(), std::min<qsizetype>(c.bytes, AR::maxTextBytes) - 4);

        paster->setInput(u"Why does this log stop?"_s);
        runTask(paster->submit());
        // The wait is for the turn's end, which is reported through the callback and comes only
        // after the agent has given up retrying.
        ASSERT_TRUE(eventually([&] { return succeeded.has_value(); }, std::chrono::seconds(90)));
        EXPECT_FALSE(*succeeded);
        // The files are read directly below, so the store must have finished writing first.
        ASSERT_TRUE(eventually([&] { return m_store->idle(); }));

        // What the model was sent: the start, and for a cut paste where it stopped.
        const QList<test::RecordedRequest> requests = server.requests().mid(asked);
        // Requests without tools are passed over, since they are not the turn's. Retries may
        // repeat the turn's request; the first match is enough.
        const auto turnRequest = std::find_if(requests.begin(), requests.end(), [](const test::RecordedRequest &request) {
            return QJsonDocument::fromJson(request.body).object().contains(u"tools"_s);
        });
        ASSERT_NE(turnRequest, requests.end());
        const QJsonArray messages = QJsonDocument::fromJson(turnRequest->body).object().value(u"messages"_s).toArray();
        ASSERT_FALSE(messages.isEmpty());
        const QString sent = messages.last().toObject().value(u"content"_s).toString();
        EXPECT_TRUE(sent.contains(pasted.content));
        const bool cut = c.bytes > AR::maxTextBytes;
        // Compared with `cut` rather than just expected, so the note must be there for the long
        // paste and absent for the short one.
        EXPECT_EQ(sent.contains(u"--- Pasted text.txt (cut: only its first 200 KB of 5.2 MB follow) ---\n"_s), cut);
        EXPECT_EQ(sent.contains(pasted.content + u"\n[the rest of Pasted text.txt was cut here]"_s), cut);
        // Leaves 100,000 bytes for the rest of the request. A paste of 5.2 MB sent whole would go
        // far past that.
        EXPECT_LT(turnRequest->body.size(), AR::maxTextBytes + 100'000);

        // The whole text beside the session, 0600 in a 0700 folder, not in the session file.
        const QUuid id = paster->sessionID();
        const QString folder = m_files.pasteFolder(id);
        // Hidden and system entries are listed too, so a leftover temporary file would also break
        // the count of one.
        const QStringList kept = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
        // The file is named after the transcript row that holds the paste, followed by a number,
        // which ties it to that message.
        const QString row = Ids::uuidText(paster->transcript()->at(0).id);
        EXPECT_EQ(kept.first(), row + u"-1.txt"_s);
        QFile file(folder + u'/' + kept.first());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == whole.toUtf8());
        EXPECT_EQ(test::modeOf(file.fileName()), 0600);
        EXPECT_EQ(test::modeOf(folder), 0700);
        // Returns empty bytes if the session file cannot be opened, which the next assertion turns
        // into a failure.
        const QByteArray stored = [&] {
            QFile session(m_files.sessionPath(id));
            return session.open(QIODevice::ReadOnly) ? session.readAll() : QByteArray();
        }();
        ASSERT_FALSE(stored.isEmpty());
        if (cut) {
            EXPECT_LT(stored.size(), 2 * AR::maxTextBytes + 200'000);
            EXPECT_FALSE(stored.contains(whole.toUtf8().mid(AR::maxTextBytes + 1000, 1000)));
        }

        // Reloaded, the row shows the text and the paste, which reads whole again.
        std::unique_ptr<AgentViewModel> reopened = make(m_folder.root());
        // A second view model reads the session back from disk, so what it shows cannot come from
        // the first one's memory.
        runTask(reopened->load(id));
        ASSERT_FALSE(reopened->transcript()->items().isEmpty());
        const TranscriptItem &question = reopened->transcript()->at(0);
        EXPECT_EQ(question.body, u"Why does this log stop?"_s);
        ASSERT_EQ(question.attachments.size(), 1);
        const Attachment &again = question.attachments.first();
        EXPECT_EQ(again.name, u"Pasted text.txt"_s);
        EXPECT_EQ(again.sizeNote(), c.chip);
        ASSERT_TRUE(again.pasted.has_value());
        // Loading a session does not load the paste: the row holds only its start, and
        // readPastedText fetches the rest from the file on demand.
        EXPECT_TRUE(again.pasted->whole.isEmpty());
        const SessionSupport::PastedTextRead read = SessionSupport::readPastedText(again);
        EXPECT_FALSE(read.failure.has_value()) << read.failure.value_or(QString()).toStdString();
        EXPECT_TRUE(read.text == whole);
        // Saved again, the row is stored as it was.
        const QJsonValue transcriptBefore = QJsonDocument::fromJson(stored).object().value(u"transcript"_s);
        runTask(reopened->persist());
        const QJsonValue transcriptAfter = JsonFile::readObject(m_files.sessionPath(id)).value(u"transcript"_s);
        EXPECT_EQ(transcriptAfter, transcriptBefore);
        // On disk the body also carries a line naming the attachment, while the loaded row showed
        // only the typed text. Loading takes that line off and saving puts it back, without
        // doubling it.
        EXPECT_EQ(transcriptAfter.toArray().at(0).toObject().value(u"body"_s).toString(),
                  u"Why does this log stop?\n\n📎 Pasted text.txt"_s);

        // Deleting the session deletes its pastes.
        reopened.reset();
        // Both view models are gone before the removal, so neither can save the session again
        // afterwards.
        paster.reset();
        runTask(m_store->remove(id));
        EXPECT_FALSE(QFileInfo::exists(m_files.sessionPath(id)));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

// A paste whose file cannot be written at first (a plain file stands where
// its folder goes, which stops even root) is not lost: the transcript says
// so, Quit names it among what is not saved, and the session's own retries
// write it once they can, after which nothing is left unsaved.
TEST_F(AttachmentsTest, APasteThatCouldNotBeWrittenIsTriedAgainWithTheSessionsRetriesAndNamedUntilWritten)
{
    const OpenRouterKey key;
    ASSERT_TRUE(key.set);
    test::LoopbackHttpServer server;
    failEveryCall(server);
    std::unique_ptr<AgentViewModel> paster = make(m_folder.root());
    paster->setBackend(Backend::openRouter);
    paster->setModel(ModelCatalog::defaultCloud.toString());
    paster->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    paster->setSessionTitle(u"Log reading"_s);
    // A short interval, so the retries come within the test's time limits.
    paster->setSaveRetryInterval(std::chrono::milliseconds(50));
    std::optional<bool> succeeded;
    paster->setOnTurnComplete([&succeeded](bool success, double, QString) { succeeded = success; });
    const QString folder = m_files.pasteFolder(paster->sessionID());
    {
        // The folder's path is taken by a plain file, so creating the folder fails. The block
        // closes the file, and it stays until the test removes it below.
        QFile blocking(folder);
        ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
        blocking.write("not a folder");
    }

    // At 40,000 bytes the paste is under the cap and goes to the model whole. It still has to be
    // kept on disk, so the failed write matters here too.
    const QString whole = QString::fromUtf8(repeatedTo("Zeile ä 0123456789 …\n", 40'000));
    paster->attachPastedText(whole);
    paster->setInput(u"Why does this log stop?"_s);
    runTask(paster->submit());
    ASSERT_TRUE(eventually([&] { return succeeded.has_value(); }, std::chrono::seconds(90)));
    // Waited for separately, because the failed write may be reported later than the end of the
    // turn.
    ASSERT_TRUE(eventually([&] { return !paster->unsavedPastes().isEmpty(); }));
    const QStringList unsaved = paster->unsavedPastes();
    ASSERT_EQ(unsaved.size(), 1);
    EXPECT_TRUE(unsaved.first().startsWith(u"The pasted text “Pasted text.txt” of the session “"_s))
        << unsaved.first().toStdString();
    // The message must be an error row of the transcript, not just an entry in the list that Quit
    // reads.
    const auto said = std::find_if(paster->transcript()->items().begin(), paster->transcript()->items().end(),
                                   [](const TranscriptItem &row) {
                                       return row.isError && row.body.startsWith(u"The pasted text couldn't be kept"_s);
                                   });
    EXPECT_NE(said, paster->transcript()->items().end()) << "the transcript did not say the paste was not kept";

    // Room again: the session's next retry writes the paste whole.
    ASSERT_TRUE(QFile::remove(folder));
    // The test triggers no save itself after clearing the path, so the list can only empty through
    // the session's own retry.
    ASSERT_TRUE(eventually([&] { return paster->unsavedPastes().isEmpty(); }, std::chrono::seconds(30)));
    const QStringList kept = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile file(folder + u'/' + kept.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == whole.toUtf8());
    EXPECT_EQ(test::modeOf(file.fileName()), 0600);
    // And the session file names it.
    EXPECT_TRUE(JsonFile::readObject(m_files.sessionPath(paster->sessionID()))
                    .value(u"transcript"_s).toArray().at(0).toObject().value(u"attachments"_s).toArray().at(0)
                    .toObject().value(u"pastedText"_s).toString() == kept.first());
    // Lets the remaining writes finish before the session and the fixture's store are torn down.
    ASSERT_TRUE(eventually([&] { return m_store->idle(); }));
}

TEST_F(AttachmentsTest, AnAttachedFolderReachesTheModelAsTheComposedMessage)
{
    const pellox::test::KeyringLock keyringLock; // other suites store OpenRouter's item too
    // A key from the environment would make the stored one pointless, so the test stops here
    // instead of running with it.
    ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
    ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
    QFile recorded(test::testData(u"ModelKit/model-streams/streams/openrouter/reasoning_then_content_cost.sse"_s));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray stream = recorded.readAll();
    test::LoopbackHttpServer server;
    // The handler keeps its own copy of the recorded stream and answers any request with it, so
    // the turn succeeds without a real model.
    server.setHandler([stream](const test::RecordedRequest &) { return test::ScriptedResponse::eventStream(stream, 64); });
    session->setBackend(Backend::openRouter);
    session->setModel(ModelCatalog::defaultCloud.toString());
    session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    std::optional<bool> succeeded;
    session->setOnTurnComplete([&succeeded](bool success, double, QString) { succeeded = success; });

    // Written before README.md but expected after it: the walk sorts by path, and the capital R
    // comes before the small s.
    files.write(u"src/app.py"_s, "print('привет')\n");
    files.write(u"README.md"_s, "# App\n");
    session->attachFolder(QUrl::fromLocalFile(files.root()));
    ASSERT_TRUE(eventually([this] { return session->attachments().size() == 2; }));
    // Composed before submitting, because submit empties the composer's attachments.
    const QString composed = AgentViewModel::composedMessage(u"What does it print?"_s, session->attachments());
    // The files' own final line breaks are kept, which is why two blank lines follow each one. The
    // typed request comes last under its own heading.
    EXPECT_EQ(composed, u"The user attached these files for context:\n\n--- README.md ---\n# App\n\n\n"
                        u"--- src/app.py ---\nprint('привет')\n\n\n--- request ---\nWhat does it print?"_s);

    session->setInput(u"What does it print?"_s);
    runTask(session->submit());
    // The composer is already empty when submit returns, before the turn has reported its end.
    EXPECT_TRUE(session->attachments().isEmpty());
    ASSERT_TRUE(eventually([&] { return succeeded.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(*succeeded);
    const auto turnRequest = std::find_if(server.requests().begin(), server.requests().end(),
                                          [](const test::RecordedRequest &request) {
                                              return QJsonDocument::fromJson(request.body).object().contains(u"tools"_s);
                                          });
    ASSERT_NE(turnRequest, server.requests().end());
    const QJsonArray messages = QJsonDocument::fromJson(turnRequest->body).object().value(u"messages"_s).toArray();
    ASSERT_FALSE(messages.isEmpty());
    const QString sent = messages.last().toObject().value(u"content"_s).toString();
    // Checks the end only, so other text may stand before the composed message but nothing may
    // follow it.
    EXPECT_TRUE(sent.endsWith(composed)) << sent.toStdString();
    // The row shows the typed text with the files beside it.
    EXPECT_EQ(session->transcript()->at(0).body, u"What does it print?"_s);
    EXPECT_EQ(session->transcript()->at(0).attachments.size(), 2);
    // Runs while the lock taken at the top is still held, so no other suite can store the same
    // item in between.
    Keychain::remove(keychainAccount(Backend::openRouter));
}

} // namespace
