/*
 * Lists the global and project skills and carries out the pane's actions: import, delete, install
 * starters, and choose which skills new sessions get. The actions that change files set the status
 * text and then call reloadSkills(), which reads the lists again from their sources and emits
 * changed(). The default skills live in SessionDefaults, with a copy here that isDefaultSkill()
 * answers from.
 */
#include "AppModel/Settings/SkillsPaneController.h"

#include "AgentCore/SkillCatalog.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pellox {

SkillsPaneController::SkillsPaneController(QUrl home, QString globalDir, QObject *parent)
    : QObject(parent),
      m_home(std::move(home)),
      m_globalDir(globalDir.isEmpty() ? SkillCatalog::globalSkillsDirectory() : std::move(globalDir)),
      m_folderOpener(QString::fromLatin1(RevealInFileManager::defaultFolderOpener)),
      m_defaultSkillNames(SessionDefaults::defaultSkills())
{
}

// Leaves the status alone, so an action can set its message first and have it shown by the signal
// sent here. reload() is the variant that clears it.
void SkillsPaneController::reloadSkills()
{
    m_skills = SkillCatalog::globalSkills(m_globalDir);
    m_projectSkills = SkillCatalog::projectSkills(m_home.toLocalFile());
    m_defaultSkillNames = SessionDefaults::defaultSkills();
    Q_EMIT changed();
}

void SkillsPaneController::reload()
{
    m_status.clear();
    reloadSkills();
}

void SkillsPaneController::importSkills(const QList<QUrl> &files)
{
    // The folder may not exist yet, and QFile::copy() does not create it.
    QDir().mkpath(m_globalDir);
    QStringList imported;
    for (const QUrl &url : files) {
        const QString base = QFileInfo(url.toLocalFile()).completeBaseName();
        QString name = base;
        // QFile::copy() refuses to overwrite, so a free name is looked for first. Three files
        // called SKILL.md imported into an empty folder become SKILL.md, SKILL-2.md and
        // SKILL-3.md. The source's last suffix is replaced by .md.
        for (int counter = 2; QFileInfo::exists(QDir(m_globalDir).filePath(name + QStringLiteral(".md"))); ++counter)
            name = base + u'-' + QString::number(counter);
        // A file that cannot be copied is left out of the status, and the import goes on with the
        // next one.
        if (QFile::copy(url.toLocalFile(), QDir(m_globalDir).filePath(name + QStringLiteral(".md"))))
            imported.append(name);
    }
    m_status = imported.isEmpty() ? QStringLiteral("nothing imported")
                                  : QStringLiteral("imported ") + imported.join(QStringLiteral(", "));
    reloadSkills();
}

void SkillsPaneController::deleteSkill(const SkillDefinition &skill)
{
    QFile::remove(skill.source);
    // Also takes the skill off the stored defaults, so new sessions are not given the name of a
    // deleted skill.
    setDefaultSkill(skill.name, false);
    if (m_expanded == skill.name)
        m_expanded.reset();
    m_status = QStringLiteral("deleted ") + skill.name;
    // Must stay last: the argument may refer to an entry of the list that the reload replaces.
    reloadSkills();
}

void SkillsPaneController::installSkillStarters()
{
    const QStringList written = SkillCatalog::installStarters(m_globalDir);
    m_status = written.isEmpty() ? QStringLiteral("already installed")
                                 : QStringLiteral("installed ") + written.join(QStringLiteral(", "));
    reloadSkills();
}

void SkillsPaneController::revealSkillsFolder()
{
    QDir().mkpath(m_globalDir);
    RevealInFileManager::reveal(m_globalDir, m_folderOpener);
}

// At most one skill is expanded, so opening another closes the first.
void SkillsPaneController::toggleSkillExpand(const QString &name)
{
    if (m_expanded == name)
        m_expanded.reset();
    else
        m_expanded = name;
    Q_EMIT changed();
}

bool SkillsPaneController::isDefaultSkill(const QString &name) const
{
    return m_defaultSkillNames.contains(name, Qt::CaseInsensitive);
}

// Drops every spelling of the name, then adds it at the end if it is turned on, so it cannot
// appear twice. With "Review" and "plan" stored, turning on "review" gives "plan", "review";
// turning it off gives "plan".
void SkillsPaneController::setDefaultSkill(const QString &name, bool on)
{
    QStringList names;
    for (const QString &entry : m_defaultSkillNames) {
        if (entry.compare(name, Qt::CaseInsensitive) != 0)
            names.append(entry);
    }
    if (on)
        names.append(name);
    SessionDefaults::setDefaultSkills(names);
    m_defaultSkillNames = names;
    Q_EMIT changed();
}

QString SkillsPaneController::caption()
{
    return QStringLiteral("Skills are reusable playbooks the agent loads on demand. Turn one on here to attach it to "
                          "every new session by default — you can still attach or detach skills per session from "
                          "that session's Skills panel. Expand a skill to read its contents.");
}

QString SkillsPaneController::emptyText()
{
    return QStringLiteral("No global skills yet. Click “Install starter set” for the Engineering · Product · Analysis "
                          "starters, or “Import…” to add your own `SKILL.md`.");
}

QString SkillsPaneController::projectHeading() const
{
    return QStringLiteral("Default workspace · ") + Paths::lastPathComponent(m_home.toLocalFile());
}

// Names the file that would go, which can differ from the skill's own name; without a skill the
// wording stays general.
QString SkillsPaneController::deleteMessage(const std::optional<SkillDefinition> &skill)
{
    const QString what = skill ? QFileInfo(skill->source).fileName() : QStringLiteral("the skill");
    return QStringLiteral("This permanently removes ") + what +
           QStringLiteral(" from your skills folder. You can reinstall starters anytime.");
}

} // namespace pellox
