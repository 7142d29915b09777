/*
 * Reads agent definitions from two folders into lists for display, and carries out the actions
 * that add files to the global one. Actions that change the folder set the status text first and
 * then go through reloadSubagents, whose single signal announces both the new lists and the new
 * status. The remaining functions build texts, symbols and colour roles from a definition or from
 * the two paths, without changing any state.
 */
#include "AppModel/Settings/SubagentsPaneController.h"

#include "AgentCore/SubagentCatalog.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace pellox {

// Nothing is read here: the lists stay empty until the first reloadSubagents or reload. An empty
// globalDir selects the catalog's own folder.
SubagentsPaneController::SubagentsPaneController(QUrl home, QString globalDir, QObject *parent)
    : QObject(parent),
      m_home(std::move(home)),
      m_globalDir(globalDir.isEmpty() ? SubagentCatalog::globalAgentsDirectory() : std::move(globalDir)),
      m_folderOpener(QString::fromLatin1(RevealInFileManager::defaultFolderOpener))
{
}

void SubagentsPaneController::reloadSubagents()
{
    // Cleared before the catalog calls receive these lists, so that no entry from an earlier read
    // can linger.
    m_unreadable.clear();
    m_projectUnreadable.clear();
    m_subagents = SubagentCatalog::globalAgents(m_globalDir, &m_unreadable);
    m_projectSubagents = SubagentCatalog::projectAgents(m_home.toLocalFile(), &m_projectUnreadable);
    // Sent once, after all four lists are filled, so a listener never sees new global agents
    // beside old project ones.
    Q_EMIT changed();
}

void SubagentsPaneController::reload()
{
    // Cleared before the reload, because the reload sends the signal that makes listeners read the
    // status.
    m_status.clear();
    reloadSubagents();
}

void SubagentsPaneController::installStarters()
{
    const QStringList written = SubagentCatalog::installStarters(m_globalDir);
    // An empty result is reported as "already installed"; otherwise the names are joined, as in
    // "installed explore, architect".
    m_status = written.isEmpty() ? QStringLiteral("already installed")
                                 : QStringLiteral("installed ") + written.join(QStringLiteral(", "));
    reloadSubagents();
}

void SubagentsPaneController::createAgentTemplate()
{
    QDir().mkpath(m_globalDir);
    QString name = QStringLiteral("researcher");
    // Looks for the first free name, so that an existing file is not overwritten: with
    // researcher.md and researcher-2.md present, the loop ends at researcher-3.
    for (int counter = 2; QFileInfo::exists(QDir(m_globalDir).filePath(name + QStringLiteral(".md"))); ++counter)
        name = QStringLiteral("researcher-") + QString::number(counter);
    const QString path = QDir(m_globalDir).filePath(name + QStringLiteral(".md"));
    try {
        JsonFile::writeBytes(path, templateText(name).toUtf8());
    } catch (const Error &error) {
        // Nothing was made: the status says why, and there is no file to show.
        m_status = QStringLiteral("Couldn't create ") + name + QStringLiteral(".md: ") + error.description();
        reloadSubagents();
        return;
    }
    // Set before the reload so that the signal already carries it. The file is revealed last, once
    // the lists have been read again.
    m_status = QStringLiteral("created ") + name + QStringLiteral(".md");
    reloadSubagents();
    reveal(path);
}

void SubagentsPaneController::revealAgentsFolder()
{
    // The folder may not exist before the first agent is added; mkpath also succeeds when it is
    // already there.
    QDir().mkpath(m_globalDir);
    reveal(m_globalDir);
}

void SubagentsPaneController::reveal(const QString &path)
{
    RevealInFileManager::reveal(path, m_folderOpener);
}

QString SubagentsPaneController::templateText(const QString &name)
{
    // The lines between the two "---" marks are YAML. The ">" opens a folded block, so the two
    // description lines must stay indented or they would no longer belong to it. join puts line
    // breaks only between entries, so the text ends without one.
    return QStringList{
        QStringLiteral("---"),
        QStringLiteral("name: ") + name,
        QStringLiteral("description: >"),
        QStringLiteral("  Read-only investigator. Dispatch when you need to gather facts or fan out"),
        QStringLiteral("  several independent questions at once."),
        QStringLiteral("tier: standard"),
        QStringLiteral("tools: [read_file, list_dir, glob, search]"),
        QStringLiteral("isolation: shared"),
        QStringLiteral("---"),
        QString(),
        QStringLiteral("## Responsibilities"),
        QStringLiteral("You investigate and report. You never modify files."),
        QString(),
        QStringLiteral("## Method"),
        QStringLiteral("1. Start from the workspace listing; prefer local files."),
        QStringLiteral("2. Use search/glob to locate, read_file to confirm."),
        QString(),
        QStringLiteral("## Return"),
        QStringLiteral("Call `report` with a short summary, findings (cite file:line), and follow-ups."),
    }
        .join(u'\n');
}

QString SubagentsPaneController::emptyText()
{
    return QStringLiteral("No global sub-agents yet — these apply to every session. Click \"Install starter set\" for "
                          "the explore · spike · architect · engineer · reviewer loop, or add your own `<name>.md` "
                          "files (frontmatter: name, description, tier, tools, isolation).");
}

QString SubagentsPaneController::caption() const
{
    return QStringLiteral("Global agents (") + QDir::toNativeSeparators(m_globalDir) +
           QStringLiteral(") apply everywhere; a workspace's `.pellox/agents/` agents override them by name and show "
                          "up when that workspace is open. Picked up at the next session.");
}

QString SubagentsPaneController::projectHeading() const
{
    return QStringLiteral("Default workspace · ") + Paths::lastPathComponent(m_home.toLocalFile());
}

QString SubagentsPaneController::toolsLine(const SubagentDefinition &definition)
{
    QString tools;
    // An explicit tool list wins over the isolation, even when it is empty, which leaves nothing
    // after "tools: ". Only without a list does the isolation choose the default wording.
    if (definition.allowedTools)
        tools = definition.allowedTools->join(QStringLiteral(", "));
    else
        tools = definition.isolation == SubagentDefinition::Isolation::worktree ? QStringLiteral("write set (default)")
                                                                                 : QStringLiteral("read-only (default)");
    return QStringLiteral("tools: ") + tools;
}

QString SubagentsPaneController::isolationSymbol(SubagentDefinition::Isolation isolation)
{
    // Tests the same condition as isolationRole, so the pencil goes with orange and the magnifying
    // glass with blue; change the two together.
    return isolation == SubagentDefinition::Isolation::worktree ? QStringLiteral("pencil.circle.fill")
                                                                : QStringLiteral("magnifyingglass.circle.fill");
}

ColorRole SubagentsPaneController::isolationRole(SubagentDefinition::Isolation isolation)
{
    return isolation == SubagentDefinition::Isolation::worktree ? ColorRole::orange : ColorRole::blue;
}

} // namespace pellox
