// Stored files kept in another folder (a dotfiles folder) and linked into
// place: the settings, a session and the global instructions are saved into
// the file each link leads to, and each link stays a link. A link to another
// user's file, or to nothing, is refused and left as it was. Run as "nobody"
// when run as root, so that "another user's file" means something.
#include "AgentCore/ProjectInstructions.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "SessionStore/FileStore.h"
#include "SessionStore/PersistedSession.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellox;
using namespace Qt::StringLiterals;
using pellox::test::rerunAsNobody;
using pellox::test::TempWorkspace;

namespace {

constexpr uid_t kNobody = 65534;
const char *const kProbeVariable = "PELLOX_TEST_LINKED_STORES";

// Two fixed sessions, so that the files can be laid out before the probe runs.
const QUuid kLinkedSession(u"6C2B1F9E-3A4D-4E5F-8A7B-1C2D3E4F5A6B"_s);
const QUuid kTheirsSession(u"7D3C2A0F-4B5E-4F60-9B8C-2D3E4F5A6B7C"_s);
const QUuid kDanglingSession(u"8E4D3B1A-5C6F-4071-AC9D-3E4F5A6B7C8D"_s);

PersistedSession session(const QUuid &id, const QString &title)
{
    return {
        .id = id,
        .title = title,
        .createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC),
        .updatedAt = QDateTime(QDate(2026, 12, 17), QTime(7, 0), Qt::UTC),
        .model = u"gpt-5"_s,
    };
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void link(const QString &target, const QString &name)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0)
        << name.toStdString();
}

// The files, as root lays them out: the stores' folders hold links into
// "dotfiles" (the instructions through a chain of two), and two links lead
// to a file of root's and to nothing.
struct Layout {
    explicit Layout(const QString &root)
        : config(root + u"/config"_s), sessions(root + u"/data/pellox/sessions"_s), data(root + u"/data/pellox"_s),
          dotfiles(root + u"/dotfiles"_s), theirs(root + u"/theirs.json"_s)
    {
    }
    QString config, sessions, data, dotfiles, theirs;
    QString sessionName(const QUuid &id) const { return sessions + u'/' + Ids::uuidText(id) + u".json"_s; }
};

// What the probe sees and does.
void probe(const Layout &at)
{
    // The settings: a change goes into the dotfiles' copy.
    SettingsStore settings(at.config + u"/pellox.conf"_s);
    EXPECT_EQ(settings.stringValue(u"pellox.model"_s), u"gpt-5"_s);
    settings.setString(u"pellox.colorScheme"_s, u"dark"_s);
    EXPECT_EQ(settings.saveFailure(), std::nullopt);
    EXPECT_EQ(SettingsStore(at.config + u"/pellox.conf"_s).stringValue(u"pellox.colorScheme"_s), u"dark"_s);
    EXPECT_TRUE(contents(at.dotfiles + u"/pellox.conf"_s).contains("pellox.colorScheme=dark")) << "the target holds the change";

    // A session saved, then read back through its link.
    FileStore store(FileStore::Options{.directory = at.sessions});
    store.save(session(kLinkedSession, u"Saved through the link"_s));
    EXPECT_EQ(store.load(kLinkedSession)->title, u"Saved through the link"_s);
    EXPECT_TRUE(contents(at.dotfiles + u"/session.json"_s).contains("Saved through the link"));

    // The global instructions, through a chain of links.
    ProjectInstructions::writeGlobal(u"Answer in French."_s, at.data + u"/AGENTS.md"_s);
    EXPECT_EQ(contents(at.dotfiles + u"/AGENTS.md"_s), "Answer in French.");

    // Refused with the reason, the link and what it leads to as they were.
    const struct {
        const char *what;
        QUuid id;
        QString reason;
    } refused[] = {
        {"a link to another user's file", kTheirsSession,
         u"it is a link to %1, which is not a regular file of this user"_s.arg(at.theirs)},
        {"a dangling link", kDanglingSession,
         u"it is a link to %1, which does not exist"_s.arg(at.dotfiles + u"/gone.json"_s)},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        try {
            store.save(session(c.id, u"Must not land"_s));
            ADD_FAILURE() << "saved";
        } catch (const IoError &error) {
            EXPECT_EQ(error.description(), u"cannot write %1: %2"_s.arg(at.sessionName(c.id), c.reason));
        }
    }
    SettingsStore theirs(at.config + u"/theirs.conf"_s);
    theirs.setString(u"pellox.colorScheme"_s, u"dark"_s);
    EXPECT_EQ(theirs.saveFailure(),
              u"Couldn't save the settings: cannot write %1: it is a link to %2, which is not a regular file of this user"_s
                  .arg(at.config + u"/theirs.conf"_s, at.theirs));
}

} // namespace

TEST(LinkedStores, ALinkToTheUsersOwnFileIsSavedThroughAndStaysALink)
{
    if (const char *root = std::getenv(kProbeVariable)) {
        probe(Layout(QString::fromLocal8Bit(root)));
        return;
    }
    TempWorkspace ws;
    const Layout at(ws.root());
    ASSERT_EQ(::chmod(QFile::encodeName(ws.root()).constData(), 0755), 0);
    const QByteArray theirsBytes = "{\"kept\": true}\n";
    ws.write(u"theirs.json"_s, theirsBytes);
    ws.write(u"dotfiles/pellox.conf"_s, "[General]\npellox.model=gpt-5\n");
    ws.write(u"dotfiles/session.json"_s, "{}\n");
    ws.write(u"dotfiles/AGENTS.md"_s, "Answer in English.");
    ws.mkdir(u"config"_s);
    ws.mkdir(u"data/pellox/sessions"_s);
    link(at.dotfiles + u"/pellox.conf"_s, at.config + u"/pellox.conf"_s);
    link(at.theirs, at.config + u"/theirs.conf"_s);
    link(at.dotfiles + u"/session.json"_s, at.sessionName(kLinkedSession));
    link(at.theirs, at.sessionName(kTheirsSession));
    link(at.dotfiles + u"/gone.json"_s, at.sessionName(kDanglingSession));
    link(u"../../dotfiles/agents-link.md"_s, at.data + u"/AGENTS.md"_s);
    link(u"AGENTS.md"_s, at.dotfiles + u"/agents-link.md"_s);
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    // Everything but theirs.json is the probe's.
    for (const QString &relative : {u"config"_s, u"data"_s, u"dotfiles"_s}) {
        const QString command = u"chown -R -h %1:%1 '%2'"_s.arg(kNobody).arg(ws.path(relative));
        ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0);
    }
    if (const auto skip = rerunAsNobody(kProbeVariable, ws.root()))
        GTEST_SKIP() << *skip;

    // Every link is still a link, and no temporary file is left beside any.
    for (const QString &name : {at.config + u"/pellox.conf"_s, at.config + u"/theirs.conf"_s,
                                at.sessionName(kLinkedSession), at.sessionName(kTheirsSession),
                                at.sessionName(kDanglingSession), at.data + u"/AGENTS.md"_s,
                                at.dotfiles + u"/agents-link.md"_s})
        EXPECT_TRUE(QFileInfo(name).isSymLink()) << name.toStdString();
    EXPECT_EQ(entries(at.config), (QStringList{u"pellox.conf"_s, u"theirs.conf"_s}));
    EXPECT_EQ(entries(at.dotfiles),
              (QStringList{u"AGENTS.md"_s, u"agents-link.md"_s, u"pellox.conf"_s, u"session.json"_s}));
    const QString linked = Ids::uuidText(kLinkedSession);
    EXPECT_EQ(entries(at.sessions),
              (QStringList{linked + u".json"_s, linked + u".meta.json"_s, Ids::uuidText(kTheirsSession) + u".json"_s,
                           Ids::uuidText(kDanglingSession) + u".json"_s}));
    EXPECT_EQ(entries(at.data), (QStringList{u"AGENTS.md"_s, u"sessions"_s}));
    EXPECT_EQ(contents(at.theirs), theirsBytes);
    EXPECT_FALSE(QFileInfo::exists(at.dotfiles + u"/gone.json"_s));
}
