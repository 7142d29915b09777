// The real application over a pellox.conf it cannot read: it starts on the
// defaults, says so once in the main window, writes nothing by itself, asks
// nothing at Quit, and leaves the file as it is; a change the user then
// makes is what Quit asks about.
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Sidebar/Banners.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/e2e/AppHarness.h"
#include "pellox/PelloxApp.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// A settings folder of the test's own, set before the harness first asks
// for the application's settings store (which keeps the path it found).
struct OwnConfigHome {
    test::TempWorkspace config;
    test::ScopedEnv configHome{"XDG_CONFIG_HOME", config.root().toUtf8()};
};

struct UnreadableCase {
    const char *name;
    // Puts the damage at the path; what the notice gives as the reason.
    std::function<void(const QString &)> place;
    QString reason;
};

void PrintTo(const UnreadableCase &c, std::ostream *os)
{
    *os << c.name;
}

// What stands at a path, to the byte: the type, and a file's bytes or a
// folder's entries.
QByteArray whatIsAt(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return "missing";
    if (S_ISDIR(status.st_mode))
        return "folder: " + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u',').toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "unopenable";
    return "file: " + file.readAll();
}

class UnreadableSettings : protected OwnConfigHome,
                           public test::AppHarness,
                           public ::testing::WithParamInterface<UnreadableCase> {
protected:
    // Asks the application to quit as Ctrl+Q does, inside its event loop:
    // none when it quit unasked, else the question's text (answered Cancel).
    std::optional<QString> quitAsks()
    {
        std::optional<QString> asked;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&asked] {
            auto *box = find<QMessageBox>(u"quitConfirmation"_s);
            if (!box || !box->isVisible())
                return;
            asked = box->text();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == u"Cancel"_s)
                    button->click();
            QCoreApplication::exit(2);
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        QTimer::singleShot(0, &app(), [this, &watch] {
            watch.start();
            app().requestQuit();
        });
        guard.start(test::scaledMs(30000));
        const int result = QCoreApplication::exec();
        EXPECT_NE(result, 1) << "neither quit nor asked";
        return asked;
    }

    // A key of the program's own ("pellox.colorScheme"), not the file's name.
    static bool namesAKey(const QString &text)
    {
        static const QRegularExpression key(u"\\bpellox\\.(?!conf\\b)[A-Za-z]+"_s);
        return key.match(text).hasMatch();
    }
};

// The notice, the file byte for byte and a quit that asks nothing; then a
// scheme change the file cannot take is said, in words naming no key, and
// makes Quit ask about it, and the file is still as it was.
TEST_P(UnreadableSettings, StartsOnTheDefaultsSaysWhyOnceAndAsksOnlyAboutTheUsersChange)
{
    const UnreadableCase &c = GetParam();
    const QString file = SettingsStore::standardFilePath();
    ASSERT_TRUE(file.startsWith(config.root())) << file.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile::remove(file); // what the harness's clean start left
    c.place(file);
    const QByteArray before = whatIsAt(file);

    start();
    QMainWindow &window = mainWindow();
    // A reason may name a place in the test's settings home ("<config>").
    const QString reason = QString(c.reason).replace(u"<config>"_s, config.root());
    const QString notice =
        u"Settings couldn't be read — %1: %2. Defaults are in use; the file is left as it is."_s.arg(file, reason);
    auto *banner = waitForVisible<NoticeBanner>(u"NoticeBanner"_s, std::chrono::seconds(10), &window);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->message(), notice);
    auto *text = find<QLabel>(u"noticeText"_s, banner);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(text->text().contains(u"Settings couldn't be read"_s)) << text->text().toStdString();
    test::saveInBothSchemes(window, u"notice"_s);

    // The launch's own steps (the seeding among them) have run by now: they
    // neither wrote nor reported anything.
    ASSERT_TRUE(test::poolWorkDelivered());
    SettingsStore &settings = SettingsStore::standard();
    EXPECT_EQ(settings.saveFailure(), std::nullopt);
    EXPECT_TRUE(settings.unsavedKeys().isEmpty()) << settings.unsavedKeys().join(u", "_s).toStdString();
    EXPECT_EQ(WorkspaceViewModel::shared().notice(), notice);
    EXPECT_FALSE(QFileInfo::exists(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(u"pellox/agents"_s)))
        << "starters were seeded without knowing which were before";
    EXPECT_EQ(settings.stringValue(QString::fromLatin1(SessionDefaults::colorSchemeKey)), std::nullopt);

    EXPECT_EQ(quitAsks(), std::nullopt);
    EXPECT_EQ(whatIsAt(file), before);

    // The same run goes on in a new main window.
    QMainWindow *again = app().showMainWindow();
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitFor([again] { return again->isVisible(); }));

    // The user picks the dark scheme, as the settings window does: the file
    // cannot take it, which is said, and that is what Quit asks about.
    settings.setString(QString::fromLatin1(SessionDefaults::colorSchemeKey), u"dark"_s);
    ASSERT_TRUE(settings.saveFailure());
    // The banner is looked up afresh: the window may have rebuilt it.
    QString shown;
    EXPECT_TRUE(waitFor([&] {
        const auto *now = find<NoticeBanner>(u"NoticeBanner"_s, again);
        shown = now && now->isVisible() ? now->message() : QString();
        return shown.startsWith(u"Couldn't save the settings: "_s);
    })) << shown.toStdString();
    EXPECT_FALSE(namesAKey(shown)) << shown.toStdString();
    const std::optional<QString> asked = quitAsks();
    ASSERT_TRUE(asked) << "Quit did not ask about the change";
    EXPECT_TRUE(asked->contains(u"Changes to the settings"_s)) << asked->toStdString();
    EXPECT_FALSE(namesAKey(*asked)) << asked->toStdString();
    EXPECT_EQ(whatIsAt(file), before);

    // The harness's own clean-up writes go to a file of the folder's own.
    settings.remove(QString::fromLatin1(SessionDefaults::colorSchemeKey));
    if (QFileInfo(file).isDir())
        QDir(file).removeRecursively();
    else
        QFile::remove(file);
    settings.retryUnsavedWrites();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UnreadableSettings,
    ::testing::Values(
        UnreadableCase{"Folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }, u"not a regular file"_s},
        UnreadableCase{"OverTheCap",
                       [](const QString &path) {
                           QFile placed(path);
                           ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
                           placed.write("[General]\npellox.colorScheme=dark\n");
                           ASSERT_TRUE(placed.resize(SettingsStore::kReadCap + 1));
                       },
                       u"larger than 4194304 bytes"_s},
        // Invalid UTF-8 in a seeded list: read as U+FFFD and saved back, it
        // was lost at the first launch.
        UnreadableCase{"InvalidUtf8",
                       [](const QString &path) {
                           QFile placed(path);
                           ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
                           placed.write("[General]\npellox.colorScheme=dark\n"
                                        "pellox.seededStarterAgentNames=explore, \xff\xfe\xc3\n");
                       },
                       u"not valid UTF-8"_s},
        // A link kept for a dotfiles folder that is not there (not mounted
        // yet): no file to read, and none to make behind the user's back.
        UnreadableCase{"DanglingLink",
                       [](const QString &path) {
                           ASSERT_EQ(::symlink("../dotfiles/pellox.conf", QFile::encodeName(path).constData()), 0);
                       },
                       u"a link to <config>/dotfiles/pellox.conf, which does not exist"_s}),
    [](const ::testing::TestParamInfo<UnreadableCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace pellox
