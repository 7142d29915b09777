#pragma once

#include "AgentCore/SkillCatalog.h"
#include "AppModel/Shell/ColorScheme.h"
#include "AppModel/Sidebar/SkillsPanelState.h"

#include <QPointer>
#include <QWidget>

class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace pellox {

class AgentViewModel;

// The session pane's skills panel: the skills available to the session by
// category, each with its attach toggle, its reader and editor, and the
// starter updates it may take (merge, use new, keep mine). What it shows
// comes from the session's view model and the panel's transient state; it is
// laid out again whenever either changes.
class SkillsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit SkillsPanel(AgentViewModel &model, QWidget *parent = nullptr);

    SkillsPanelState &state() { return m_state; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void queueRebuild();
    void rebuild();
    QWidget *header();
    QWidget *emptyState();
    QWidget *list();
    QWidget *unreadableBlock();
    QWidget *updatesBanner();
    QWidget *skillRow(const SkillDefinition &skill);
    QWidget *updateBar(const SkillCatalog::SkillUpdate &update, bool merging);
    QWidget *reader(const SkillDefinition &skill);
    QWidget *editor(const SkillDefinition &skill);

    void toggleExpand(const QString &name);
    void beginEdit(const SkillDefinition &skill);
    void save(const SkillDefinition &skill);

    QPointer<AgentViewModel> m_model;
    SkillsPanelState m_state;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    bool m_rebuildQueued = false;
    ColorScheme m_builtScheme = ColorScheme::light;
};

} // namespace pellox
