#pragma once

#include "AgentCore/SubagentCatalog.h"
#include "AgentCore/SubagentDefinition.h"
#include "AppModel/Shell/ColorRole.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace pellox {

// The Sub-agents pane: the global and the default workspace's definitions,
// and the pane's four actions. The definitions are read, never edited here.
class SubagentsPaneController : public QObject
{
    Q_OBJECT
public:
    // `globalDir` is the per-user agents folder (tests pass their own);
    // `folderOpener` stands for the file manager when none answers on the bus.
    explicit SubagentsPaneController(QUrl home, QString globalDir = {}, QObject *parent = nullptr);

    const QList<SubagentDefinition> &subagents() const { return m_subagents; }
    const QList<SubagentDefinition> &projectSubagents() const { return m_projectSubagents; }
    // The definition files of each folder that do not read, shown with why.
    const QList<SubagentCatalog::UnreadableDefinition> &unreadable() const { return m_unreadable; }
    const QList<SubagentCatalog::UnreadableDefinition> &projectUnreadable() const { return m_projectUnreadable; }
    QString subagentsStatus() const { return m_status; }
    QString globalDir() const { return m_globalDir; }
    QUrl home() const { return m_home; }
    void setHome(const QUrl &home) { m_home = home; }
    void setFolderOpener(const QString &opener) { m_folderOpener = opener; }

    void reloadSubagents();
    // "Reload": reads both lists and clears the status.
    void reload();
    void installStarters();
    void createAgentTemplate();
    void revealAgentsFolder();

    // The template's text with `name` in its front matter.
    static QString templateText(const QString &name);
    static QString emptyText();
    QString caption() const;
    QString projectHeading() const;
    // The row's "tools: " line.
    static QString toolsLine(const SubagentDefinition &definition);
    static QString isolationSymbol(SubagentDefinition::Isolation isolation);
    static ColorRole isolationRole(SubagentDefinition::Isolation isolation);

Q_SIGNALS:
    void changed();

private:
    void reveal(const QString &path);

    QUrl m_home;
    QString m_globalDir;
    QString m_folderOpener;
    QList<SubagentDefinition> m_subagents;
    QList<SubagentDefinition> m_projectSubagents;
    QList<SubagentCatalog::UnreadableDefinition> m_unreadable;
    QList<SubagentCatalog::UnreadableDefinition> m_projectUnreadable;
    QString m_status;
};

} // namespace pellox
