#pragma once

#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SkillDefinition.h"
#include "AppModel/Shell/ColorRole.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

class AgentViewModel;

// The transient state of a session's skills panel: the one open row, the
// skill being edited with its draft, and the open row's status line. Lasting
// effects go through the session's view model, except an edit, which
// rewrites the skill's file. Dropped with the panel. GUI thread; the file is
// read and written off it.
class SkillsPanelState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QString> &expanded() const { return m_expanded; }
    const std::optional<QString> &editing() const { return m_editing; }
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft) { m_draft = draft; }
    // "saved", or "couldn't save: " and the error.
    const QString &status() const { return m_status; }

    // Opens the row, or closes it when open; an unsaved draft is dropped.
    void toggleExpand(const QString &name);
    // The editor starts from the whole file, front matter included (the
    // parsed instructions when it cannot be read).
    QCoro::Task<> beginEdit(SkillDefinition skill);
    // Writes the draft over the file, whole and atomically; on success the
    // skills are read again and the reader shows "saved", on failure the
    // editor stays with its draft and the error.
    QCoro::Task<> save(SkillDefinition skill, AgentViewModel *model);
    void cancelEdit();
    // Back to the initial state: every row collapsed, no editor, no draft, no
    // status; a file read or write still under way no longer lands here.
    void reset();

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> m_expanded;
    std::optional<QString> m_editing;
    QString m_draft;
    QString m_status;
    quint64 m_generation = 0;
};

// What the skills panel shows.
namespace SkillsPanelPresenter {

inline constexpr auto helpText = "Attach skills to this session — the agent loads an attached skill's full "
                                 "instructions on demand (use_skill). Expand a skill to read or edit it.";
inline constexpr auto emptyTitle = "No skills available";
inline constexpr auto emptyMessage = "Add reusable playbooks in Settings → Skills (install the starter set or "
                                     "import your own), then attach them to this session here.";
inline constexpr auto noInstructions = "_(no instructions)_";

// "1 skill updated upstream — review below. Edited ones can be merged."
QString updatesBanner(qsizetype count);
// Unchanged copy, or edited copy.
QString updateMessage(const SkillCatalog::SkillUpdate &update);
// The header's count of attached names; none while nothing is attached.
std::optional<QString> attachedCount(const QStringList &sessionSkills);

struct Control {
    QString symbol;
    ColorRole tint = ColorRole::secondary;
    QString help;
    bool operator==(const Control &) const = default;
};
Control attachToggle(bool attached);
Control chevron(bool open);
// Red when the status reports a failure, green otherwise.
ColorRole statusColor(const QString &status);
// "Editing name.md — changes apply on the next turn."
QString editingHint(const QString &source);
// The reader's markdown: the instructions, or the italic placeholder.
QString readerMarkdown(const QString &instructions);
// The description's lines: at most 2 while closed, all while open (0).
int descriptionLines(bool open);

} // namespace SkillsPanelPresenter

} // namespace pellox
