// The files panel and its viewers in the real application: the panel on a
// real git repository marks what a turn against a loopback server read and
// edited and follows its read_file; the full-screen editor saves with Ctrl+S
// through the session and refuses a save over a change made meanwhile; the
// rendered views keep to their folder and send web links to the browser;
// every page of ours that stays open follows a scheme switch.
// Each state reached is saved as a screenshot in the light and dark schemes.
#include "AppModel/Files/FilesPanelModel.h"
#include "AppModel/Files/FullScreenFileModel.h"
#include "AppModel/Notebook/ArtifactsPanel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Files/FileContentView.h"
#include "AppUI/Files/FilesPanel.h"
#include "AppUI/Files/FullScreenFileView.h"
#include "AppUI/Files/RenderedFileView.h"
#include "AppUI/Notebook/ArtifactsView.h"
#include "AppUI/Notebook/RichOutputProbes.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "ModelKit/Backend.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "support/Deadlines.h"
#include "support/GitRepo.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/TestImages.h"
#include "support/app/e2e/AppHarness.h"
#include "support/model/OpenRouterScript.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedReply;
using test::ScriptedResponse;

// Catches the links the desktop would open.
class LinkCatcher final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices finds this method by its name, "open", so it must stay a slot that takes a
    // single QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

// Receives one answer from a signal that is connected at run time. The separate flag is needed
// because a script may well answer with an invalid or empty QVariant, which could not be told from
// no answer yet.
class ResultCatcher final : public QObject
{
    Q_OBJECT

public:
    QVariant answer;
    bool answered = false;

public Q_SLOTS:
    void take(const QVariant &result)
    {
        answer = result;
        answered = true;
    }
};

// Gives each test a provider key, a loopback server in the provider's place and a repository on
// disk. A test calls start() first and then openSession(), which sets repo; write, read and the
// open helpers resolve their relative paths against it.
class FilesEndToEnd : public test::AppHarness {
protected:
    // The key is stored before the test body calls start(), so the provider already has one when
    // the application comes up.
    void SetUp() override { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    void runTurn(AgentViewModel &session, const QString &message, std::chrono::seconds wait = std::chrono::seconds(30))
    {
        // The count is taken before the message is sent. Just after submit() the session may not
        // be running yet, so waiting for it to stop could succeed before the turn has begun; one
        // more request than before proves that it did begin.
        const qsizetype asked = server.requests().size();
        ASSERT_TRUE(waitFor([&] { return !session.isRunning(); }));
        session.setInput(message);
        ASSERT_TRUE(session.canSend());
        session.submit();
        ASSERT_TRUE(waitFor([&] { return server.requests().size() > asked && !session.isRunning(); }, wait));
    }

    // A session on a real repository, its provider talking to the loopback server.
    AgentViewModel &openSession()
    {
        repo = projects().path(u"shop"_s);
        test::initRepository(repo);
        // The rendered view test counts on exactly one link in this file and on its address, and
        // clicks it.
        write(u"README.md"_s, "# Shop\n\nSee [the site](https://example.com/shop).\n");
        write(u"src/app.py"_s, "def total(items):\n    return sum(items)\n");
        write(u"notes.txt"_s, "greeting = hello world\n");
        // Written only so that the panel has a folder to leave out.
        write(u"node_modules/lib/index.js"_s, "module.exports = 1\n");
        test::git(repo, {u"add"_s, u"-A"_s});
        // With all files committed the repository starts without changes, and what a test finds
        // changed later comes from the test itself.
        test::git(repo, {u"commit"_s, u"-qm"_s, u"start"_s});
        WorkspaceViewModel::shared().newSession(QUrl::fromLocalFile(repo));
        // The folder is compared as well, so a session that was selected before is not taken for
        // the new one.
        EXPECT_TRUE(waitFor([&] {
            auto *selected = WorkspaceViewModel::shared().selectedSession();
            return selected && selected->workingDirectory().toLocalFile() == repo;
        }));
        AgentViewModel &session = *WorkspaceViewModel::shared().selectedSession();
        EXPECT_TRUE(waitFor([&] { return !session.isRunning(); }));
        session.setBackend(Backend::openRouter);
        session.setModel(ModelCatalog::defaultCloud.toString());
        // Requests meant for the provider go to the loopback server, which answers them from the
        // test's script.
        session.setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        // Nobody is there to answer an approval, so a turn that edits a file or runs code would
        // otherwise wait until the test's time is up.
        session.setApprovalPolicy(ApprovalPolicy::autoApproveAll);
        return session;
    }

    // Creates the folders on the way and replaces a file that exists. The file is closed when the
    // method returns, so the bytes are on disk for the next reader, and the absolute path it
    // returns can be handed on, as the PDF step does.
    QString write(const QString &relative, const QByteArray &bytes) const
    {
        const QString path = QDir(repo).filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QByteArray read(const QString &relative) const
    {
        QFile file(QDir(repo).filePath(relative));
        // A file that is missing or cannot be opened reads as empty, just like an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Returns null when the panel does not show in time, which the caller has to check. Otherwise
    // the model has been given time to finish loading, so its rows can be read at once.
    FilesPanel *openPanel(AgentViewModel &session)
    {
        session.setShowFiles(true);
        auto *panel = waitForVisible<FilesPanel>(u"FilesPanel"_s);
        if (panel)
            EXPECT_TRUE(waitFor([&] { return !panel->panelModel().loading(); }));
        return panel;
    }

    FullScreenFileView *openFullScreen(AgentViewModel &session, const QString &relative)
    {
        session.setFullScreenFile(QUrl::fromLocalFile(QDir(repo).filePath(relative)));
        return waitForVisible<FullScreenFileView>(u"FullScreenFileView"_s);
    }

    // Runs `script` in a rendered web view and waits for its answer. The
    // view is reached by its meta-object: the test links no web engine.
    static QVariant evaluate(QWidget *web, const QString &script)
    {
        // The catcher lives on the stack: when the method returns, Qt drops the connection with
        // it, and a late answer goes nowhere.
        ResultCatcher catcher;
        // indexOfSignal gives -1 when the view has no signal of exactly this signature, so a
        // change to the signal must be repeated in this string; no compiler checks it.
        const int signal = web->metaObject()->indexOfSignal("evaluated(QVariant)");
        EXPECT_GE(signal, 0);
        QObject::connect(web, web->metaObject()->method(signal), &catcher,
                         catcher.metaObject()->method(catcher.metaObject()->indexOfSlot("take(QVariant)")));
        // Called only after the connection is made, so that even an answer given at once is
        // caught.
        QMetaObject::invokeMethod(web, "evaluate", Q_ARG(QString, script));
        EXPECT_TRUE(waitFor([&] { return catcher.answered; }));
        return catcher.answer;
    }

    static QWidget *webView(RenderedFileView *rendered)
    {
        QWidget *web = nullptr;
        EXPECT_TRUE(waitFor([&] {
            // The content is asked for anew on each try, since it may be null at first or be
            // replaced. A widget without a "loaded" property counts as not loaded, because an
            // invalid QVariant turns into false.
            web = rendered->content();
            return web && web->property("loaded").toBool();
        }));
        return web;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans both
    // the storing and the removal of the key.
    test::KeyringLock keyringLock;
    LoopbackHttpServer server;
    QString repo;
};

TEST_F(FilesEndToEnd, ThePanelBrowsesARepositoryMarksTouchesAndFollowsTheAgent)
{
    start();
    AgentViewModel &session = openSession();
    FilesPanel *panel = openPanel(session);
    ASSERT_TRUE(panel);
    const FileTreeModel &rows = panel->panelModel().treeModel();
    // Only the top level is listed, so app.py is not among the names. The expected order puts the
    // folder src first although its name sorts last, and notes.txt ahead of README, so letter case
    // does not count.
    QStringList top;
    for (int row = 0; row < rows.rowCount(); ++row)
        top.append(rows.index(row, 0).data().toString());
    // .git and node_modules stay out.
    EXPECT_EQ(top, (QStringList{u"src"_s, u"notes.txt"_s, u"README"_s, u"README.md"_s})) << top.join(u", "_s).toStdString();
    screenshot(u"opened"_s);

    // Three replies make one turn: each tool call is run and its result sent back with the next
    // request, and the plain text ends the turn. The text sum(items) stands only once in app.py,
    // so the edit has one place to go.
    scriptTurn(server, {
        {.toolName = u"read_file"_s, .toolArguments = {{u"path"_s, u"notes.txt"_s}}},
        {.toolName = u"edit_file"_s,
         .toolArguments = {{u"path"_s, u"src/app.py"_s}, {u"old_string"_s, u"sum(items)"_s}, {u"new_string"_s, u"sum(items) + 1"_s}}},
        {.text = u"Read the notes and changed the total."_s},
    });
    runTurn(session, u"Look at the notes, then change the total."_s);
    // runTurn is content with one new request and a session at rest; this wait also asks for both
    // files, notes.txt and src/app.py, to be recorded.
    ASSERT_TRUE(waitFor([&] { return session.touchedFiles().size() == 2 && !session.isRunning(); }, std::chrono::seconds(30)));
    const QString notes = QDir(repo).filePath(u"notes.txt"_s);
    const QString app = QDir(repo).filePath(u"src/app.py"_s);
    EXPECT_EQ(read(u"src/app.py"_s), "def total(items):\n    return sum(items) + 1\n");
    EXPECT_EQ(rows.indexOf(QUrl::fromLocalFile(notes)).data(FileTreeModel::touchRole).toInt(), int(FileTouch::read));
    EXPECT_EQ(rows.indexOf(QUrl::fromLocalFile(app)).data(FileTreeModel::touchRole).toInt(), int(FileTouch::edited));
    // Following: the agent's last file is previewed with its changed line.
    ASSERT_TRUE(waitFor([&] { return panel->preview() && panel->preview()->url() == QUrl::fromLocalFile(app); }));
    ASSERT_TRUE(waitFor([&] { return panel->preview()->isLoaded() && !panel->preview()->isReading(); }));
    // Blocks are counted from 0, so block 1 is the second line, the one the edit changed.
    EXPECT_EQ(panel->preview()->textView()->document()->findBlockByNumber(1).text(), u"    return sum(items) + 1"_s);
    // One line was changed, so exactly one highlight is expected.
    EXPECT_EQ(panel->preview()->textView()->extraSelections().size(), 1);
    screenshot(u"followed"_s);

    // Off: a read no longer moves the selection; on again jumps to it.
    click(find<QToolButton>(u"followButton"_s, panel));
    EXPECT_FALSE(panel->panelModel().follow());
    scriptTurn(server, {{.toolName = u"read_file"_s, .toolArguments = {{u"path"_s, u"README.md"_s}}}, {.text = u"Read it."_s}});
    runTurn(session, u"Read the readme."_s);
    // The session's current file has to reach README.md first. Without this wait the selection
    // checked next could be unchanged merely because the read had not happened yet.
    ASSERT_TRUE(waitFor([&] { return session.currentFile() == QDir(repo).filePath(u"README.md"_s) && !session.isRunning(); },
                        std::chrono::seconds(30)));
    EXPECT_EQ(panel->panelModel().selection(), QUrl::fromLocalFile(app));
    screenshot(u"not-following"_s);
    click(find<QToolButton>(u"followButton"_s, panel));
    // Checked without a wait: the click itself has to move the selection to the file that was read
    // while following was off.
    EXPECT_EQ(panel->panelModel().selection(), QUrl::fromLocalFile(QDir(repo).filePath(u"README.md"_s)));

    // Expand opens the full-screen view of the previewed file.
    ASSERT_TRUE(waitFor([&] { return panel->preview() && panel->preview()->findChild<QToolButton *>(u"expandButton"_s); }));
    click(panel->preview()->findChild<QToolButton *>(u"expandButton"_s));
    auto *full = waitForVisible<FullScreenFileView>(u"FullScreenFileView"_s);
    ASSERT_TRUE(full);
    // The file is README.md and no longer app.py, since switching following on again moved the
    // preview along.
    EXPECT_EQ(full->url(), QUrl::fromLocalFile(QDir(repo).filePath(u"README.md"_s)));
    screenshot(u"expanded"_s);
}

TEST_F(FilesEndToEnd, TheEditorSavesWithCtrlSAndRefusesASaveOverAChangeMadeMeanwhile)
{
    start();
    AgentViewModel &session = openSession();
    const QString notes = QDir(repo).filePath(u"notes.txt"_s);
    FullScreenFileView *view = openFullScreen(session, u"notes.txt"_s);
    ASSERT_TRUE(view);
    // Ctrl+S is the window's shortcut: it acts only once the window is active.
    view->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window(), test::scaledMs(5000)));
    // Waits for the text to be opened and for the editor to have the focus, so that the keys typed
    // next are not lost or overwritten by the text still arriving.
    const auto beginEdit = [&] {
        click(find<QToolButton>(u"editButton"_s, view));
        ASSERT_TRUE(waitFor([&] { return view->fileModel().editing() && !view->fileModel().opening(); }));
        ASSERT_TRUE(waitFor([&] { return view->editor()->hasFocus(); }));
    };
    beginEdit();
    // The file ends with a newline, so its end is an empty last line: the typed text becomes a
    // second line, with no newline after it, as the comparison with the saved file below expects.
    view->editor()->moveCursor(QTextCursor::End);
    type(view->editor(), u"farewell = goodbye"_s);
    screenshot(u"editing"_s);
    key(view->window(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !view->fileModel().editing(); }));
    EXPECT_EQ(read(u"notes.txt"_s), "greeting = hello world\nfarewell = goodbye");
    // The save went through the session: the file's version is now 1 and it is marked as edited,
    // just as after an edit by the agent.
    EXPECT_EQ(session.fileVersions().value(notes), 1);
    EXPECT_EQ(session.touchedFiles().value(notes), FileTouch::edited);
    screenshot(u"saved"_s);

    // A recorded edit meanwhile (the session's version moves), then a write by
    // another program (only the text on disk moves): each is refused.
    const std::function<void()> changes[] = {
        [&] {
            // The old text is read before it is overwritten, since the recorded change needs both
            // sides. Here the disk and the session's version move together.
            const QByteArray before = read(u"notes.txt"_s);
            write(u"notes.txt"_s, "by the agent\n");
            const ChangePreview edit(notes, ChangePreview::Kind::modify, QString::fromUtf8(before), u"by the agent\n"_s);
            session.trackEdit(edit, LineDiff::CachedDiff(QString::fromUtf8(before), u"by the agent\n"_s).lines);
        },
        [&] { write(u"notes.txt"_s, "by another program\n"); },
    };
    int round = 0;
    for (const auto &change : changes) {
        beginEdit();
        // Typed before the change is made, so the editor holds unsaved text based on the old
        // content when the save is tried.
        type(view->editor(), u"mine "_s);
        change();
        // Read after the change, so this is the other writer's text, which the refused save must
        // leave as it is.
        const QByteArray onDisk = read(u"notes.txt"_s);
        // Saved with the button this time; Ctrl+S is used before and after, so both ways are
        // covered.
        click(find<QPushButton>(u"saveButton"_s, view));
        // There is no wait here: the conflict has to be known by the time the click returns.
        EXPECT_TRUE(view->fileModel().conflict());
        EXPECT_TRUE(find<QWidget>(u"conflict"_s, view)->isVisible());
        EXPECT_EQ(read(u"notes.txt"_s), onDisk);
        screenshot(u"changed-on-disk-"_s + QString::number(++round));
        click(find<QPushButton>(u"reloadButton"_s, view));
        // Reloading drops the typed "mine " and shows the text on disk, on which the next save is
        // based.
        ASSERT_TRUE(waitFor([&] { return !view->fileModel().conflict() && view->editor()->toPlainText() == QString::fromUtf8(onDisk); }));
        view->editor()->moveCursor(QTextCursor::End);
        type(view->editor(), u"ok"_s);
        key(view->window(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return !view->fileModel().editing(); }));
        // The save after a reload goes through. In the first round the file ends up as "by the
        // agent\nok", and the second round starts from that with editing closed.
        EXPECT_EQ(read(u"notes.txt"_s), onDisk + "ok");
    }
    key(view->window(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !session.fullScreenFile(); }));
}

// The web engine keeps the scheme it started with; every page of ours that
// stays open follows the window's when it switches, both ways, without
// loading again: a rendered markdown file, a rich output in the transcript
// and in the notebook, and the artifacts panel's kept page, that one also
// after a switch while its panel was closed.
TEST_F(FilesEndToEnd, AnOpenMarkdownPageFollowsASchemeSwitch)
{
    const QString schemeKey = QString::fromLatin1(SessionDefaults::colorSchemeKey);
    // Stored before start(), because the web engine keeps the scheme it starts with, and the
    // rounds below expect light pages first.
    SettingsStore::standard().setString(schemeKey, u"light"_s);
    start();
    AgentViewModel &session = openSession();
    // The kernel starts at once on Debian's python3, outside the sandbox.
    session.setSandboxDisabled(true);
    scriptTurn(server, {
        {.toolName = u"run_code"_s,
         .toolArguments = {{u"code"_s, u"import pandas as pd\npd.DataFrame({'fruit': ['apples', 'pears'], 'sold': [3, 1]})"_s}}},
        {.text = u"Here is the table."_s},
    });
    // The longer limit leaves time for the kernel to start and for pandas to be imported.
    runTurn(session, u"Tabulate the fruit."_s, std::chrono::seconds(120));
    // Without an output there would be no page to look for in the transcript, the notebook or the
    // artifacts panel, so the test stops here.
    ASSERT_FALSE(ArtifactsPanel::outputs(session.notebook()).isEmpty());

    const QString background = u"getComputedStyle(document.body).backgroundColor"_s;
    const auto shows = [&](QWidget *web, const QString &scheme) {
        // getComputedStyle reports colours in just this form, with a space after each comma, so
        // the strings can be compared directly.
        const QString expected = scheme == u"dark" ? u"rgb(30, 30, 30)"_s : u"rgb(255, 255, 255)"_s;
        // The qualified name matters: inside the fixture a plain evaluate means the member above,
        // which returns a QVariant, while this one gives a JSON value. The colour is polled, as
        // the switch reaches the page a moment after the setting is written.
        return waitFor([&] { return test::evaluate(web, background, false).toString() == expected; });
    };
    // A visible rich-output view lent to `pane`'s rows.
    const auto lentIn = [&](const char *pane) {
        RichOutputsWebView *found = nullptr;
        EXPECT_TRUE(waitFor([&] {
            for (auto *view : mainWindow().findChildren<RichOutputsWebView *>()) {
                // The same output can be shown in more than one pane, so the view is told apart by
                // its ancestors. inherits compares class names as text, which is why the callers
                // pass them with their namespace.
                for (QWidget *up = view; up && !found; up = up->parentWidget()) {
                    // A hidden view, or one that holds no page, is passed over, and the search is
                    // tried again until the time is up.
                    if (up->inherits(pane) && view->isVisible() && view->webView())
                        found = view;
                }
            }
            return found != nullptr;
        })) << pane;
        return found ? found->webView() : nullptr;
    };
    // Each kind opens its page and returns the page's widget, or null on failure, and closes it
    // after its round. The artifacts panel has nothing to do on close because its page is needed
    // again after the loop.
    const struct {
        const char *name;
        std::function<QWidget *()> open;
        std::function<void()> close;
    } kinds[] = {
        {"transcript", [&] { return lentIn("pellox::TranscriptScrollView"); }, [] {}},
        {"notebook",
         [&] {
             session.setShowNotebook(true);
             return lentIn("pellox::NotebookView");
         },
         [&] { session.setShowNotebook(false); }},
        {"artifacts",
         [&] {
             session.setShowArtifacts(true);
             EXPECT_TRUE(waitForVisible<ArtifactsView>(u"ArtifactsView"_s));
             EXPECT_TRUE(waitFor([&] { return session.artifactsWeb().view() != nullptr; }));
             // The view is cast to a plain QWidget, since the test links no web engine and needs
             // no more than a widget.
             return qobject_cast<QWidget *>(session.artifactsWeb().view());
         },
         [] {}},
        {"markdown",
         [&]() -> QWidget * {
             FullScreenFileView *markdown = openFullScreen(session, u"README.md"_s);
             auto *rendered = markdown ? markdown->findChild<RenderedFileView *>() : nullptr;
             return rendered ? webView(rendered) : nullptr;
         },
         [&] { session.setFullScreenFile(std::nullopt); }},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        QWidget *web = kind.open();
        ASSERT_TRUE(web);
        const QString name = QString::fromLatin1(kind.name);
        // The page has to be light before the first switch, or the change to dark would prove
        // nothing.
        ASSERT_TRUE(shows(web, u"light"_s)) << test::evaluate(web, background, false).toString().toStdString();
        // A mark on the window that a load would wipe.
        test::evaluate(web, u"(window.pxShown = true)"_s, false);
        screenshot(name + u"-light"_s, nullptr, false);

        SettingsStore::standard().setString(schemeKey, u"dark"_s);
        EXPECT_TRUE(shows(web, u"dark"_s)) << test::evaluate(web, background, false).toString().toStdString();
        screenshot(name + u"-dark"_s, nullptr, false);

        SettingsStore::standard().setString(schemeKey, u"light"_s);
        EXPECT_TRUE(shows(web, u"light"_s));
        // The mark was set before the switch to dark, so finding it here shows that neither of the
        // two switches loaded the page again.
        EXPECT_EQ(test::evaluate(web, u"window.pxShown === true"_s, false), QJsonValue(true));
        screenshot(name + u"-light-again"_s, nullptr, false);
        // The setting is light again at this point, so the next kind starts from the same state as
        // this one.
        kind.close();
    }

    // The kept page, switched while its panel was closed, shows the new scheme when it opens.
    QWidget *kept = qobject_cast<QWidget *>(session.artifactsWeb().view());
    session.setShowArtifacts(false);
    // The switch must come only after the page is hidden, or it would reach an open panel and
    // repeat the case from the loop.
    ASSERT_TRUE(waitFor([&] { return !kept->isVisible(); }));
    SettingsStore::standard().setString(schemeKey, u"dark"_s);
    session.setShowArtifacts(true);
    ASSERT_TRUE(waitFor([&] { return kept->isVisible(); }));
    EXPECT_TRUE(shows(kept, u"dark"_s)) << test::evaluate(kept, background, false).toString().toStdString();
    // The mark dates from the artifacts round of the loop. It is still there, so the reopened
    // panel shows the same page and not a freshly loaded one.
    EXPECT_EQ(test::evaluate(kept, u"window.pxShown === true"_s, false), QJsonValue(true));
    screenshot(u"artifacts-reopened-dark"_s, nullptr, false);
    SettingsStore::standard().remove(schemeKey);
}

TEST_F(FilesEndToEnd, RenderedViewsKeepToTheirFolderAndSendWebLinksToTheBrowser)
{
    LinkCatcher browser;
    // From here on https links go to the open slot of the catcher, and no real browser is started.
    QDesktopServices::setUrlHandler(u"https"_s, &browser, "open");
    start();
    AgentViewModel &session = openSession();

    // Markdown: the https link goes to the browser and the page stays.
    FullScreenFileView *markdown = openFullScreen(session, u"README.md"_s);
    ASSERT_TRUE(markdown);
    auto *rendered = markdown->findChild<RenderedFileView *>();
    ASSERT_TRUE(rendered);
    QWidget *web = webView(rendered);
    ASSERT_TRUE(web);
    // The link count is polled because the document may still be filled in after the view reports
    // its load.
    ASSERT_TRUE(waitFor([&] { return evaluate(web, u"document.querySelectorAll('a').length"_s).toInt() == 1; }));
    // Gives the middle of the link in the page's visible area: a link that starts at 100 and is 40
    // wide gives 120. The values serve directly as a position in the widget.
    const QVariantList box = evaluate(web, u"(() => { const r = document.querySelector('a').getBoundingClientRect();"
                                           " return [r.left + r.width / 2, r.top + r.height / 2]; })()"_s).toList();
    ASSERT_EQ(box.size(), 2);
    const QString page = evaluate(web, u"location.href"_s).toString();
    EXPECT_TRUE(page.startsWith(u"pellox-page://files/"_s)) << page.toStdString();
    screenshot(u"markdown"_s);
    // A web engine view takes its input in a child widget that it names as its focus proxy; a
    // click sent to the view itself would not reach the page.
    QWidget *input = web->focusProxy() ? web->focusProxy() : web;
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    ASSERT_TRUE(waitFor([&] { return !browser.opened.isEmpty(); }));
    EXPECT_EQ(browser.opened.first(), QUrl(u"https://example.com/shop"_s));
    // A page that wrongly followed the link would need a moment to leave, so the address is
    // compared only after a short pause.
    QTest::qWait(200);
    EXPECT_EQ(evaluate(web, u"location.href"_s).toString(), page);
    session.setFullScreenFile(std::nullopt);

    // A local page: images from its folder and below, nothing from above or
    // through a link that leads out; script reads no file.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // All four files get the same picture, 40 pixels wide, so any difference in what the page
    // shows comes from where a file lies.
    const QByteArray png = test::encoded(image, "PNG");
    write(u"site/here.png"_s, png);
    write(u"site/sub/below.png"_s, png);
    write(u"above.png"_s, png);
    write(u"outside/secret.png"_s, png);
    // The link sits inside site but leads to the folder outside beside it. By its name
    // out/secret.png is below the page, by its real place it is not.
    ASSERT_TRUE(QFile::link(QDir(repo).filePath(u"outside"_s), QDir(repo).filePath(u"site/out"_s)));
    // One image for each case: beside the page, below it, above it by "..", and out through the
    // link.
    write(u"site/index.html"_s,
          "<!doctype html><html><body><h1>Local page</h1>"
          "<img id=here src=\"here.png\"> <img id=below src=\"sub/below.png\">"
          " <img id=above src=\"../above.png\"> <img id=out src=\"out/secret.png\">"
          "</body></html>");
    FullScreenFileView *local = openFullScreen(session, u"site/index.html"_s);
    ASSERT_TRUE(local);
    web = webView(local->findChild<RenderedFileView *>());
    ASSERT_TRUE(web);
    // Gives the picture's own width once it has loaded, 40 here. An image still loading gives
    // false, which toInt turns into 0, and one that failed has width 0, so 0 means no picture in
    // either case.
    const QString loaded = u"(() => { const i = document.getElementById('%1'); return i.complete && i.naturalWidth; })()"_s;
    ASSERT_TRUE(waitFor([&] { return evaluate(web, loaded.arg(u"here"_s)).toInt() == 40; }));
    EXPECT_EQ(evaluate(web, loaded.arg(u"below"_s)).toInt(), 40);
    EXPECT_EQ(evaluate(web, loaded.arg(u"above"_s)).toInt(), 0);
    EXPECT_EQ(evaluate(web, loaded.arg(u"out"_s)).toInt(), 0);
    // Script on the page reads no file by its file URL.
    EXPECT_EQ(evaluate(web, u"(() => { try { const x = new XMLHttpRequest(); x.open('GET', 'file:///etc/hostname', false);"
                            " x.send(); return x.responseText.length > 0 ? 'read' : 'refused'; }"
                            " catch (e) { return 'refused'; } })()"_s).toString(),
              u"refused"_s);
    // The page's folder handler saw its requests and refused the two.
    EXPECT_GE(web->property("fileRequests").toInt(), 4);
    // This tells a refusal from a slow load, which the width 0 above cannot: exactly above.png and
    // out/secret.png were turned down. The total is only a lower bound, as the page may ask for
    // more than its four images.
    EXPECT_EQ(web->property("refusedRequests").toInt(), 2);
    screenshot(u"local-page"_s);
    session.setFullScreenFile(std::nullopt);

    // An SVG and a PDF render in the local view.
    write(u"art/shape.svg"_s, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\">"
                              "<rect width=\"120\" height=\"80\" fill=\"teal\"/></svg>");
    FullScreenFileView *svg = openFullScreen(session, u"art/shape.svg"_s);
    ASSERT_TRUE(svg);
    ASSERT_TRUE(webView(svg->findChild<RenderedFileView *>()));
    screenshot(u"svg"_s);
    session.setFullScreenFile(std::nullopt);
    {
        // write makes the docs folder and an empty file, and the writer then fills that file under
        // the returned path.
        QPdfWriter pdf(write(u"docs/page.pdf"_s, {}));
        // Declared after the writer and so destroyed before it. The painter has to end first for
        // the document to be finished, and the block closes both before the viewer opens the file.
        QPainter painter(&pdf);
        painter.setFont(QFont(u"Sans"_s, 28));
        painter.drawText(QRect(0, 0, pdf.width(), pdf.height() / 4), Qt::AlignCenter, u"A page of the shop"_s);
    }
    FullScreenFileView *pdfView = openFullScreen(session, u"docs/page.pdf"_s);
    ASSERT_TRUE(pdfView);
    ASSERT_TRUE(webView(pdfView->findChild<RenderedFileView *>()));
    // The viewer draws its page a moment after the load ends.
    QTest::qWait(3000);
    screenshot(u"pdf"_s);
    // The handler points at a local object, so it is taken out before that object goes away.
    QDesktopServices::unsetUrlHandler(u"https"_s);
}

} // namespace
} // namespace pellox

#include "FilesEndToEndTests.moc"
