// The session's small routines: tool-call summaries, model names, thumbnails
// of real image files, the browser driver's replacement, the developer-tool
// tip with scripted tools on the search path, and the mid-turn check.
#include "AppModel/Session/SessionSupport.h"

#include "AppModel/Workspace/SessionDefaults.h"
#include "BrowserKit/BrowserSession.h"
#include "ToolKit/KernelEnv.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/TestImages.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::eventually;
using pellox::test::runTask;
using pellox::test::ScopedEnv;
using pellox::test::TempWorkspace;
using pellox::test::decodedPNG;
using pellox::test::encoded;
using pellox::test::halves;
using pellox::test::near;
using pellox::test::rotatedJPEGWithThumbnail;
namespace SS = pellox::SessionSupport;

namespace {

// The image flag fills only imageDataURL, and it does so independently of content, so one
// attachment can carry both text and a picture. The byte count is passed through as given and is
// not measured from content.
Attachment attached(const QString &name, const QString &content, qint64 bytes, bool image = false)
{
    return Attachment{.name = name,
                      .content = content,
                      .bytes = bytes,
                      .imageDataURL = image ? std::optional(u"data:image/png;base64,AAAA"_s) : std::nullopt};
}

// The layout is an opening line, then one section per attachment, then the request, each set off
// by one blank line. The opening and the request heading appear only when something is attached.
TEST(SessionSupport, ComposedMessage)
{
    const QString opening = u"The user attached these files for context:"_s;
    struct Case {
        QString text;
        QList<Attachment> attachments;
        QStringList lines;
    };
    // With nothing attached the text passes through bare, and splitting an empty message still
    // gives one empty line, hence the list holding a single empty string. An attachment with
    // neither content nor an image is reported as binary, even empty.txt with its 0 bytes.
    const Case cases[] = {
        {u"fix it"_s, {}, {u"fix it"_s}},
        {QString(), {}, {QString()}},
        {u"fix it"_s,
         {attached(u"notes.txt"_s, u"hello"_s, 5)},
         {opening, QString(), u"--- notes.txt ---"_s, u"hello"_s, QString(), u"--- request ---"_s, u"fix it"_s}},
        // No text: no request section.
        {QString(),
         {attached(u"data.bin"_s, QString(), 512)},
         {opening, QString(), u"--- data.bin (512 bytes, binary — not shown) ---"_s}},
        // Text wins over an image; an image is only named; content is inlined whole.
        {u"look"_s,
         {attached(u"both.svg"_s, u"<svg/>\n\nend"_s, 14, true), attached(u"shot.png"_s, QString(), 9000, true),
          attached(u"empty.txt"_s, QString(), 0)},
         {opening, QString(), u"--- both.svg ---"_s, u"<svg/>"_s, QString(), u"end"_s, QString(),
          u"--- shot.png (image — attached) ---"_s, QString(), u"--- empty.txt (0 bytes, binary — not shown) ---"_s,
          QString(), u"--- request ---"_s, u"look"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.join(u'|').toStdString());
        // Comparing line by line pins the blank lines as well. The one inside both.svg becomes an
        // empty entry of its own, so a separator lost or doubled anywhere makes the lists differ.
        EXPECT_EQ(SS::composedMessage(c.text, c.attachments).split(u'\n'), c.lines);
    }
}

// The argument hint decides the outcome. A command that has one is put into the input with a
// trailing space and waits for the argument, while one without is submitted at once.
// Autocompletion only fills the input, so it adds the space in both cases.
TEST(SessionSupport, CommandMenuActions)
{
    const SlashCommand model{.name = u"model"_s, .argHint = u"<id>"_s, .summary = u"Switch model"_s};
    const SlashCommand clear{.name = u"clear"_s, .summary = u"Clear the conversation"_s};
    EXPECT_EQ(SS::selectCommand(model), (SS::CommandChoice{.input = u"/model "_s, .submit = false}));
    EXPECT_EQ(SS::selectCommand(clear), (SS::CommandChoice{.input = u"/clear"_s, .submit = true}));
    EXPECT_EQ(SS::autocompleteCommand(model), u"/model "_s);
    EXPECT_EQ(SS::autocompleteCommand(clear), u"/clear "_s);
}

TEST(SessionSupport, CommandSummary)
{
    // These two lengths stand on either side of the limit for using a value at all. Seventy
    // characters are accepted and then cut to 60, while eighty-one are passed over and the next
    // key gets its turn.
    const QString seventy(70, u'p');
    const QString eightyOne(81, u'q');
    // In UTF-16 this is eight code units: three surrogate pairs and two joiners. Sixty of them
    // take 480 units, so a cut made by units would end long before the sixtieth.
    const QString family = u"👨‍👩‍👧"_s; // one character of five code points
    struct Case {
        QString name, args, expected;
    };
    // A value is passed over if it holds a line break, is too long, or is an array or object. When
    // no key of a filled object gives a usable value, only the tool name is left. An empty object,
    // or text that is not a JSON object, is shown raw instead: trimmed first, then cut to 40
    // characters. That order is why the long plain text ends in a space, its fortieth character
    // after trimming.
    const Case cases[] = {
        {u"bash"_s, uR"({"command":"ls -la"})"_s, u"bash ls -la"_s},
        {u"bash"_s, uR"({"command":"ls\nrm x","path":"src/a.txt"})"_s, u"bash src/a.txt"_s},
        {u"read_file"_s, uR"({"path":")"_s + seventy + u"\"}"_s, u"read_file "_s + seventy.left(60)},
        {u"read_file"_s, uR"({"path":")"_s + eightyOne + u"\"}"_s, u"read_file"_s},
        {u"read_file"_s, uR"({"path":")"_s + eightyOne + uR"(","name":"n"})"_s, u"read_file n"_s},
        // Keys are taken in their fixed order, not the text's.
        {u"web"_s, uR"({"name":"n","query":"q","url":"https://x.test"})"_s, u"web https://x.test"_s},
        {u"t"_s, uR"({"command":null})"_s, u"t null"_s},
        {u"t"_s, uR"({"command":42})"_s, u"t 42"_s},
        {u"t"_s, uR"({"command":1.5})"_s, u"t 1.5"_s},
        {u"t"_s, uR"({"command":true})"_s, u"t true"_s},
        {u"t"_s, uR"({"command":["ls"],"path":{"a":1}})"_s, u"t"_s},
        {u"t"_s, uR"({"other":"x"})"_s, u"t"_s},
        {u"t"_s, uR"({"command":"a\rb"})"_s, u"t"_s},
        {u"t"_s, u"{}"_s, u"t {}"_s},
        {u"t"_s, u"  \t\u00A0 "_s, u"t"_s},
        {u"t"_s, QString(), u"t"_s},
        {u"t"_s, u"\t plain text that goes on and on past the forty character mark \t"_s,
         u"t plain text that goes on and on past the "_s},
        // Line breaks are not trimmed.
        {u"t"_s, u"\nx "_s, u"t \nx"_s},
        {u"t"_s, u"[1,2]"_s, u"t [1,2]"_s},
        {u"t"_s, u"{\"command\": "_s, u"t {\"command\":"_s},
        // Characters, not code units: 60 families are 60 characters.
        {u"t"_s, u"{\"path\":\""_s + family.repeated(61) + u"\"}"_s, u"t "_s + family.repeated(60)},
        {u"t"_s, family.repeated(41), u"t "_s + family.repeated(40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.toStdString());
        EXPECT_EQ(SS::commandSummary(c.name, c.args), c.expected);
    }
}

// The result is the last part between slashes that is not empty, so "a/b/" gives "b" and not an
// empty name. An id of slashes alone has no such part and comes back unchanged.
TEST(SessionSupport, ShortModelName)
{
    const std::pair<QString, QString> cases[] = {
        {u"vendor/family/model-x"_s, u"model-x"_s}, {u"auto"_s, u"auto"_s}, {u"a/b/"_s, u"b"_s},
        {QString(), QString()},                     {u"/"_s, u"/"_s},       {u"//x//"_s, u"x"_s},
    };
    for (const auto &[id, expected] : cases) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(SS::shortModelName(id), expected);
    }
}

// ---- thumbnails ----

TEST(SessionSupport, ThumbnailOfAPNGFile)
{
    TempWorkspace ws;
    // The format must have an alpha channel, or the transparent pixel set next could not be
    // stored.
    QImage wide = halves({300, 100}, Qt::red, Qt::blue).convertToFormat(QImage::Format_ARGB32);
    // One transparent pixel in the far corner is enough to make the alpha channel matter, and it
    // lies well away from the points sampled below.
    wide.setPixelColor(299, 99, QColor(0, 0, 255, 0));
    // PNG stores this as a text chunk. It is here to show that the thumbnail does not carry the
    // source's metadata along.
    wide.setText(u"Comment"_s, u"taken at home"_s);
    const QString path = ws.write(u"wide.png"_s, encoded(wide, "PNG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));

    const std::optional<QByteArray> png = SS::thumbnail(file.readAll(), 160);
    ASSERT_TRUE(png);
    const QImage thumb = decodedPNG(*png);
    // The longer side is brought to the bound and the other follows: 100 × 160 / 300 is 53.3,
    // which becomes 53.
    EXPECT_EQ(thumb.size(), QSize(160, 53));
    // The colours meet at x = 80 in the thumbnail. Points at 20 and 140 stay clear of the blending
    // that scaling causes there.
    EXPECT_TRUE(near(thumb.pixelColor(20, 26), Qt::red));
    EXPECT_TRUE(near(thumb.pixelColor(140, 26), Qt::blue));
    EXPECT_TRUE(thumb.hasAlphaChannel());
    EXPECT_TRUE(thumb.textKeys().isEmpty()) << thumb.textKeys().join(u',').toStdString();

    // Never enlarged; a tall image is bounded by its height.
    const std::pair<QSize, QSize> sizes[] = {{{10, 6}, {10, 6}}, {{40, 200}, {8, 40}}, {{56, 56}, {56, 56}}};
    for (const auto &[size, expected] : sizes) {
        // The tall image gets a bound of 40, which takes 40×200 down to 8×40. The other two get
        // 56, which 10×6 is below and 56×56 exactly meets, so both keep their size.
        const std::optional<QByteArray> small = SS::thumbnail(encoded(halves(size, Qt::red, Qt::blue), "PNG"),
                                                              size == QSize(40, 200) ? 40 : 56);
        ASSERT_TRUE(small);
        EXPECT_EQ(decodedPNG(*small).size(), expected);
    }
}

// The embedded thumbnail is plain green, a colour the full image lacks, so using it as a shortcut
// would show up in the sampled pixels.
TEST(SessionSupport, ThumbnailOfARotatedJPEGUsesTheFullImageTurned)
{
    TempWorkspace ws;
    // Stored 40×20, red left and blue right; its embedded thumbnail is green.
    const QString path = ws.write(u"photo.jpg"_s, rotatedJPEGWithThumbnail(halves({40, 20}, Qt::red, Qt::blue),
                                                                          halves({16, 8}, Qt::green, Qt::green)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    {
        // The file is read as a rotated JPEG at all: the stored size, turned.
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // The reader keeps only a pointer to the buffer, so the buffer has to be declared first
        // and outlive it.
        QImageReader reader(&buffer);
        // This stops the test early if the image plugin does not see the rotation. The size and
        // colour checks below would otherwise fail for a reason unrelated to the thumbnail code.
        ASSERT_EQ(reader.transformation(), QImageIOHandler::TransformationRotate90);
    }

    // Sixteen is also the width of the embedded thumbnail, so at this bound that small picture
    // would be large enough to be used. The full image turned is 20×40, and bounding its height to
    // 16 gives 8×16.
    const std::optional<QByteArray> png = SS::thumbnail(bytes, 16);
    ASSERT_TRUE(png);
    const QImage thumb = decodedPNG(*png);
    // Turned clockwise: portrait, the stored left half on top.
    EXPECT_EQ(thumb.size(), QSize(8, 16));
    // The halves now meet at y = 8, so rows 3 and 12 lie clearly inside one colour each. A turn
    // the other way would swap them.
    EXPECT_TRUE(near(thumb.pixelColor(4, 3), Qt::red)) << thumb.pixelColor(4, 3).name().toStdString();
    EXPECT_TRUE(near(thumb.pixelColor(4, 12), Qt::blue)) << thumb.pixelColor(4, 12).name().toStdString();

    // Below the bound: the full image, turned.
    const std::optional<QByteArray> whole = SS::thumbnail(bytes, 160);
    ASSERT_TRUE(whole);
    EXPECT_EQ(decodedPNG(*whole).size(), QSize(20, 40));
}

// The inputs fail at different depths. Forty bytes of a PNG still hold the signature and the
// header chunk, 33 bytes together, so the format and size can be recognised and only the pixel
// data is missing.
TEST(SessionSupport, ThumbnailOfBytesThatAreNoImage)
{
    const QByteArray png = encoded(halves({30, 30}, Qt::red, Qt::blue), "PNG");
    const QByteArray cases[] = {QByteArray(), QByteArray("just some text, not a picture\n"), png.left(40),
                                QByteArray(512, '\0')};
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.left(16).toHex().toStdString());
        EXPECT_FALSE(SS::thumbnail(bytes, 160));
    }
    // The bytes are a good image here, so it is the bound of zero alone that leaves no result.
    EXPECT_FALSE(SS::thumbnail(png, 0));
}

// ---- browser driver ----

TEST(SessionSupport, BrowserLaunchByVisibility)
{
    const QUuid id = QUuid::createUuid();
    const SS::BrowserOwner owner{.sessionID = id, .browserCDPPort = 9301, .workingDirectory = u"/work/here"_s};
    // A set-up Python environment, which sandboxed commands may write, is
    // never what the unsandboxed driver runs from.
    TempWorkspace data;
    // The variable has to point at the temporary folder before anything asks where the environment
    // lives. It is restored when the test ends.
    const ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(data.root()));
    const QString venvPython = data.write(u"pellox/pyenv/bin/python3"_s, "#!/bin/sh\n");
    QFile::setPermissions(venvPython, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Without an environment in place, a launch that uses the system's Python would prove nothing.
    // This makes sure there was one to be passed over.
    ASSERT_TRUE(KernelEnv::isProvisioned());
    // The -I option is Python's isolated mode: it ignores the PYTHON* variables and the user's own
    // site-packages.
    const KernelEnv::Interpreter python{u"/usr/bin/python3"_s, {u"-I"_s}};
    EXPECT_EQ(SS::browserLaunch(true, owner), (SS::BrowserLaunch{.python = python.executable,
                                                                  .prefixArgs = python.prefixArguments,
                                                                  .cwd = u"/work/here"_s,
                                                                  .headless = false,
                                                                  .profileDir = SessionDefaults::browserProfileDir(id),
                                                                  .cdpPort = 9301}));
    // The owner still carries port 9301, yet a headless launch leaves both the port and the
    // profile folder at their defaults. Only the visible browser gets them.
    EXPECT_EQ(SS::browserLaunch(false, owner), (SS::BrowserLaunch{.python = python.executable,
                                                                   .prefixArgs = python.prefixArguments,
                                                                   .cwd = u"/work/here"_s,
                                                                   .headless = true}));
}

// ensureBrowser works on the caller's two variables: it returns the current driver if the recorded
// visibility matches the request, and otherwise stores a new driver along with its visibility. The
// steps below build on each other, so their order matters.
TEST(SessionSupport, EnsureBrowserKeepsOrReplacesTheDriver)
{
    TempWorkspace ws;
    const SS::BrowserOwner owner{.sessionID = QUuid::createUuid(), .browserCDPPort = 9302,
                                 .workingDirectory = ws.root()};
    std::shared_ptr<BrowserSession> browser;
    std::optional<bool> browserVisible;

    auto visible = SS::ensureBrowser(browser, browserVisible, true, owner);
    ASSERT_TRUE(visible);
    EXPECT_EQ(browser, visible);
    EXPECT_EQ(browserVisible, true);
    EXPECT_FALSE(visible->isHeadless());
    EXPECT_EQ(SS::ensureBrowser(browser, browserVisible, true, owner), visible);

    // A weak pointer can watch the old driver's lifetime without prolonging it.
    std::weak_ptr<BrowserSession> old = visible;
    const auto headless = SS::ensureBrowser(browser, browserVisible, false, owner);
    EXPECT_NE(headless, visible);
    EXPECT_TRUE(headless->isHeadless());
    EXPECT_EQ(browserVisible, false);
    EXPECT_EQ(browser, headless);
    // Constructing and replacing start nothing.
    EXPECT_FALSE(visible->isRunning());
    EXPECT_FALSE(headless->isRunning());
    // The shutdown task lets go of the old driver once it has stopped it.
    visible.reset();
    // The release happens in a task that runs after ensureBrowser has returned, so the test has to
    // wait for it rather than look once.
    EXPECT_TRUE(eventually([&] { return old.expired(); }));

    // A driver whose visibility is unknown is replaced too.
    std::optional<bool> unknown;
    // Keeping the old driver alive makes the comparison sound, since a freed object's address
    // could be handed out again to its successor. It is already headless, so only the missing
    // visibility value can cause the replacement.
    const auto before = browser;
    const auto after = SS::ensureBrowser(browser, unknown, false, owner);
    EXPECT_NE(after, before);
    EXPECT_EQ(unknown, false);
}

// ---- developer tools ----

TEST(SessionSupport, DevToolFixTipPicksTheFirstUnhealthyTool)
{
    const DevToolStatus gitOK{.tool = DevTool::git, .installed = true};
    const DevToolStatus gitMissing{.tool = DevTool::git, .installed = false};
    const DevToolStatus ghOK{.tool = DevTool::gh, .installed = true, .authenticated = true};
    // The sign-in state is left unset here, which is different from false: an unknown state gives
    // no tip.
    const DevToolStatus ghUnknown{.tool = DevTool::gh, .installed = true};
    const DevToolStatus ghSignedOut{.tool = DevTool::gh, .installed = true, .authenticated = false};
    const DevToolStatus ghMissing{.tool = DevTool::gh, .installed = false};
    // Both optionals are dereferenced unchecked, so this may be called only with a status that has
    // a hint and a command.
    const auto tip = [](const DevToolStatus &status) { return u"\n\n"_s + *status.fixHint() + u"\n  "_s + *status.fixCommand(); };
    struct Case {
        QList<DevToolStatus> statuses;
        QString expected;
    };
    // At most one tip is given: with git missing and gh signed out, only git's appears.
    const Case cases[] = {
        {{gitOK, ghOK}, QString()},
        {{gitOK, ghUnknown}, QString()},
        {{gitMissing, ghSignedOut}, tip(gitMissing)},
        {{gitMissing, ghOK}, tip(gitMissing)},
        {{gitOK, ghSignedOut}, tip(ghSignedOut)},
        {{gitOK, ghMissing}, tip(ghMissing)},
        // Git is looked at first whatever the list's order.
        {{ghMissing, gitMissing}, tip(gitMissing)},
        {{}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(SS::devToolFixTip(c.statuses), c.expected);
    }
    // The cases above take their expected text from the status itself and would follow any change
    // of wording. This literal pins the actual words and layout once.
    EXPECT_EQ(tip(ghSignedOut),
              u"\n\nSign in to GitHub so pellox can create pull requests and detect when they merge.\n  gh auth login"_s);
}

// Scripted git and gh placed first on the tools' search path (the
// application's own PATH comes after the system folders, so the check's
// prefix is what puts them first).
struct ScriptedTools {
    TempWorkspace ws;

    void add(const QString &name, const QByteArray &script) const
    {
        const QString path = ws.write(u"bin/"_s + name, "#!/bin/sh\n" + script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The prefix holds only the scripted folder, and the rest of the search path still follows it.
    // A tool that is not scripted could therefore be found elsewhere on the machine.
    DevToolCheck check() const { return DevToolCheck({.searchPathPrefix = {ws.path(u"bin"_s)}}); }
};

TEST(SessionSupport, DevToolFixTipProbesTheToolsOnThePath)
{
    const QByteArray healthyGit = "echo 'git version 2.39.5'\n";
    // Absence is played by a script that exits with 127, the shell's status for a command not
    // found. Simply leaving the script out would let a real git further down the path answer. The
    // last case uses the same script for gh.
    const QByteArray missingGit = "exit 127\n";
    // The script tells two questions apart by its first argument: the version, and whether the
    // user is signed in. The two gh scripts differ only in the exit status for the second.
    const QByteArray signedIn = "case \"$1\" in --version) echo 'gh version 2.23.0';; auth) exit 0;; esac\n";
    const QByteArray signedOut = "case \"$1\" in --version) echo 'gh version 2.23.0';; auth) exit 1;; esac\n";
    struct Case {
        QByteArray git, gh;
        DevToolStatus expected; // whose tip is given; `installed` true and ok: none
    };
    const Case cases[] = {
        {healthyGit, signedIn, {.tool = DevTool::gh, .installed = true, .authenticated = true}},
        {missingGit, signedOut, {.tool = DevTool::git, .installed = false}},
        {healthyGit, signedOut, {.tool = DevTool::gh, .installed = true, .authenticated = false}},
        {healthyGit, missingGit, {.tool = DevTool::gh, .installed = false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.git.toStdString() + c.gh.toStdString());
        // A new folder for each case keeps scripts from leaking between cases. It also outlives
        // the task, which has finished by the time runTask returns.
        ScriptedTools tools;
        tools.add(u"git"_s, c.git);
        tools.add(u"gh"_s, c.gh);
        const QString expected = c.expected.ok()
            ? QString()
            : u"\n\n"_s + *c.expected.fixHint() + u"\n  "_s + *c.expected.fixCommand();
        EXPECT_EQ(runTask(SS::devToolFixTip(tools.check())), expected);
    }
}

// ---- live sessions ----

class Session : public QObject {
public:
    // The check needs nothing of a session but isRunning. Deriving from QObject is what lets
    // QPointer follow the object and turn null on its deletion.
    explicit Session(bool running) : m_running(running) {}
    bool isRunning() const { return m_running; }

private:
    bool m_running;
};

TEST(SessionSupport, AnotherSessionIsMidTurn)
{
    Session asking(true);
    Session idle(false);
    // This one is on the heap so that it can be destroyed in the middle of the test while the list
    // still refers to it.
    auto *gone = new Session(true);
    QList<QPointer<Session>> live{&asking, &idle, gone};
    // The asking session is running too but does not count for itself, so the true comes from gone
    // alone. Once gone is deleted, the same call gives false.
    EXPECT_TRUE(SS::anotherSessionIsMidTurn(live, &asking));
    delete gone; // released: never counted
    EXPECT_FALSE(SS::anotherSessionIsMidTurn(live, &asking));
    // Seen from the idle session, asking is another one that is mid-turn.
    EXPECT_TRUE(SS::anotherSessionIsMidTurn(live, &idle));
    EXPECT_FALSE(SS::anotherSessionIsMidTurn(QList<QPointer<Session>>{}, &asking));
    // Plain pointers work as well as QPointer. With a null asker nobody is left out, so asking
    // counts.
    EXPECT_TRUE(SS::anotherSessionIsMidTurn(QList<Session *>{&asking, &idle}, static_cast<Session *>(nullptr)));
}

} // namespace
