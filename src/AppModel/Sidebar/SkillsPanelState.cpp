/*
 * Tracks which skill row is open or edited and moves the skill's file between disk and draft.
 * beginEdit fills the draft from the file, setDraft changes it and save writes it back. After an
 * await, both touch the panel's state only if it still exists and its generation is unchanged;
 * reset raises the generation to disown work under way. The presenter functions turn values into
 * texts and symbols and keep no state.
 */
#include "AppModel/Sidebar/SkillsPanelState.h"

#include "AppModel/Session/AgentViewModel.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"

#include <QFile>
#include <QFileInfo>
#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent>

namespace pellox {

using namespace Qt::StringLiterals;

void SkillsPanelState::toggleExpand(const QString &name)
{
    m_status.clear();
    // With row a open for editing, toggling a closes both; toggling b opens b and ends the edit of
    // a, as the editor belongs to the open row.
    if (m_expanded == name) {
        m_expanded.reset();
        if (m_editing == name)
            m_editing.reset();
    } else {
        m_expanded = name;
        m_editing.reset();
    }
    Q_EMIT changed();
}

// The panel can be destroyed or reset while the file is read, so a weak pointer and the generation
// are noted before the await and checked after it. The skill is taken by value because a reference
// could dangle by then.
QCoro::Task<> SkillsPanelState::beginEdit(SkillDefinition skill)
{
    QPointer<SkillsPanelState> self(this);
    const quint64 generation = m_generation;
    const QString path = skill.source;
    const QFuture<std::optional<QString>> reading = QtConcurrent::run([path]() -> std::optional<QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    });
    const std::optional<QString> text = co_await reading;
    if (!self || self->m_generation != generation)
        co_return;
    // An unreadable file gives nullopt and falls back to the parsed instructions; an empty file is
    // still a value and gives an empty draft.
    self->m_draft = text.value_or(skill.instructions);
    self->m_editing = skill.name;
    self->m_status.clear();
    Q_EMIT self->changed();
}

QCoro::Task<> SkillsPanelState::save(SkillDefinition skill, AgentViewModel *model)
{
    QPointer<SkillsPanelState> self(this);
    QPointer<AgentViewModel> session(model);
    const quint64 generation = m_generation;
    const QString path = skill.source;
    // The bytes are taken before the await, so typing during the write alters the draft but not
    // what is written.
    const QByteArray bytes = m_draft.toUtf8();
    // The optional carries the error text, so nullopt means the write succeeded.
    const QFuture<std::optional<QString>> writing = QtConcurrent::run([path, bytes]() -> std::optional<QString> {
        try {
            JsonFile::writeBytes(path, bytes);
            return std::nullopt;
        } catch (const Error &error) {
            return error.description();
        }
    });
    const std::optional<QString> failure = co_await writing;
    if (!self)
        co_return;
    if (self->m_generation != generation) {
        // The file was written; only the panel that asked is gone.
        if (!failure && session)
            session->refreshSubagents();
        co_return;
    }
    if (failure) {
        self->m_status = u"couldn't save: "_s + *failure;
        Q_EMIT self->changed();
        co_return;
    }
    if (session)
        session->refreshSubagents();
    self->m_editing.reset();
    self->m_status = u"saved"_s;
    Q_EMIT self->changed();
}

void SkillsPanelState::reset()
{
    // An await begun before this finds a different generation when it resumes and leaves the
    // cleared state alone.
    ++m_generation;
    m_expanded.reset();
    m_editing.reset();
    m_draft.clear();
    m_status.clear();
    Q_EMIT changed();
}

void SkillsPanelState::cancelEdit()
{
    m_editing.reset();
    m_status.clear();
    Q_EMIT changed();
}

namespace SkillsPanelPresenter {

QString updatesBanner(qsizetype count)
{
    return QString::number(count) + (count == 1 ? u" skill"_s : u" skills"_s) +
           u" updated upstream — review below. Edited ones can be merged."_s;
}

QString updateMessage(const SkillCatalog::SkillUpdate &update)
{
    if (update.theirs == update.base)
        return u"A newer version of this skill is available."_s;
    return u"You've edited this skill and a newer version shipped. Merge keeps your changes and folds in the update."_s;
}

std::optional<QString> attachedCount(const QStringList &sessionSkills)
{
    if (sessionSkills.isEmpty())
        return std::nullopt;
    return QString::number(sessionSkills.size());
}

Control attachToggle(bool attached)
{
    if (attached)
        return {u"checkmark.circle.fill"_s, ColorRole::green, u"Detach from this session"_s};
    return {u"circle"_s, ColorRole::secondary, u"Attach to this session"_s};
}

Control chevron(bool open)
{
    if (open)
        return {u"chevron.down"_s, ColorRole::secondary, u"Collapse"_s};
    return {u"chevron.right"_s, ColorRole::secondary, u"Expand to read / edit"_s};
}

ColorRole statusColor(const QString &status)
{
    // Matches the prefix that save puts on a failure, so the two texts must change together; an
    // empty status counts as green.
    return status.startsWith(u"couldn't"_s) ? ColorRole::red : ColorRole::green;
}

QString editingHint(const QString &source)
{
    return u"Editing "_s + QFileInfo(source).fileName() + u" — changes apply on the next turn."_s;
}

QString readerMarkdown(const QString &instructions)
{
    return instructions.isEmpty() ? QString::fromLatin1(noInstructions) : instructions;
}

int descriptionLines(bool open)
{
    return open ? 0 : 2;
}

} // namespace SkillsPanelPresenter

} // namespace pellox
