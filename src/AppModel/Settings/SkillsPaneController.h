#pragma once

#include "AgentCore/SkillDefinition.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace pellox {

// The Skills pane: the global skills (default switch, expand, delete,
// starters, import) and the default workspace's project skills, read-only.
class SkillsPaneController : public QObject
{
    Q_OBJECT
public:
    explicit SkillsPaneController(QUrl home, QString globalDir = {}, QObject *parent = nullptr);

    const QList<SkillDefinition> &skills() const { return m_skills; }
    const QList<SkillDefinition> &projectSkills() const { return m_projectSkills; }
    const QStringList &defaultSkillNames() const { return m_defaultSkillNames; }
    QString skillsStatus() const { return m_status; }
    std::optional<QString> expandedSkill() const { return m_expanded; }
    QString globalDir() const { return m_globalDir; }
    void setHome(const QUrl &home) { m_home = home; }
    void setFolderOpener(const QString &opener) { m_folderOpener = opener; }

    void reloadSkills();
    // "Reload": reads again and clears the status.
    void reload();
    void importSkills(const QList<QUrl> &files);
    void deleteSkill(const SkillDefinition &skill);
    void installSkillStarters();
    void revealSkillsFolder();
    void toggleSkillExpand(const QString &name);
    bool isDefaultSkill(const QString &name) const;
    void setDefaultSkill(const QString &name, bool on);

    static QString caption();
    static QString emptyText();
    QString projectHeading() const;
    // The confirmation's message for the pending skill (none: "the skill").
    static QString deleteMessage(const std::optional<SkillDefinition> &skill);

Q_SIGNALS:
    void changed();

private:
    QUrl m_home;
    QString m_globalDir;
    QString m_folderOpener;
    QList<SkillDefinition> m_skills;
    QList<SkillDefinition> m_projectSkills;
    QStringList m_defaultSkillNames;
    QString m_status;
    std::optional<QString> m_expanded;
};

} // namespace pellox
