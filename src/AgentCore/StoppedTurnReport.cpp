/*
 * Turns the snapshot of a stopped turn into Markdown by collecting paragraphs in a fixed order and
 * joining them with blank lines. The opening and the closing prompt stand in every note; the
 * paragraphs between them depend on which snapshot fields are filled. The functions keep no state,
 * so the same snapshot gives the same text.
 */
#include "AgentCore/StoppedTurnReport.h"

#include "AgentCore/AgentText.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox::StoppedTurnReport {

QString formatElapsed(double seconds)
{
    // Rounding comes before the split into units, so 59.6 becomes 60 and prints as `1m 00s`, never
    // `60s`. There is no hour unit: 3725 splits into 62 and 5, giving `62m 05s`.
    const qint64 s = std::max<qint64>(0, qint64(std::llround(seconds)));
    if (s < 60)
        return QString::number(s) + u's';
    return QString::number(s / 60) + u"m "_s + QString::number(s % 60).rightJustified(2, u'0') + u's';
}

// `branches` must not be empty, because first() is read without a check; render tests for that
// before both of its calls. With `a` and `b` the note names both, but the command switches to `a`,
// since git switch takes one branch.
QString keptWorkNote(const QStringList &branches)
{
    QStringList named;
    for (const QString &branch : branches)
        named.append(u'`' + branch + u'`');
    return u"Unapplied sub-agent changes were committed and kept on "_s
        + (branches.size() == 1 ? u"branch "_s : u"branches "_s) + named.join(u", "_s) + u" (recover with `git switch "_s
        + branches.first() + u"`)."_s;
}

QString render(const Snapshot &snapshot)
{
    QStringList paragraphs;
    QString head = u"⏹ **Stopped.** I halted the current turn"_s;
    // A stop within the first second leaves the duration out.
    if (snapshot.elapsed >= 1.0)
        head += u" after "_s + formatElapsed(snapshot.elapsed);
    paragraphs.append(head + u'.');

    if (!snapshot.subagents.isEmpty()) {
        QStringList lines{u"**Sub-agents interrupted ("_s + QString::number(snapshot.subagents.size()) + u"):**"_s};
        QStringList writers;
        for (const RunningSubagent &agent : snapshot.subagents) {
            QString line = u"- `"_s + agent.name + u"` — "_s + agent.task;
            const QString activity = AgentText::trimmedWithLineBreaks(agent.lastActivity);
            if (!activity.isEmpty())
                line += u" _(was: "_s + activity + u")_"_s;
            lines.append(line);
            if (agent.isWriter)
                writers.append(agent.name);
        }
        paragraphs.append(lines.join(u'\n'));
        if (!snapshot.keptBranches.isEmpty())
            paragraphs.append(keptWorkNote(snapshot.keptBranches));
        else if (!writers.isEmpty())
            paragraphs.append(u"⚠️ Uncommitted changes from writer "_s
                              + (writers.size() == 1 ? u"sub-agent"_s : u"sub-agents"_s) + u" **"_s
                              + writers.join(u", "_s) + u"** were discarded with their isolated worktree."_s);
    } else {
        // Used just when no sub-agent was running; otherwise each agent's own line carries its
        // last activity.
        if (snapshot.activityLine && !snapshot.activityLine->isEmpty())
            paragraphs.append(*snapshot.activityLine);
        if (!snapshot.keptBranches.isEmpty())
            paragraphs.append(keptWorkNote(snapshot.keptBranches));
    }

    if (snapshot.todosTotal >= 1) {
        QString plan = u"**Plan:** "_s + QString::number(snapshot.todosDone) + u'/'
            + QString::number(snapshot.todosTotal) + u" steps done"_s;
        if (!snapshot.inProgressTodos.isEmpty()) {
            QStringList quoted;
            for (const QString &item : snapshot.inProgressTodos)
                quoted.append(u"“"_s + item + u"”"_s);
            plan += u" — in progress: "_s + quoted.join(u", "_s);
        }
        paragraphs.append(plan);
    }

    paragraphs.append(u"Any completed file edits are saved. What next — reply **continue** to pick up where I left "
                      u"off, point me in a new direction, or `/clear` to start fresh."_s);
    return paragraphs.join(u"\n\n"_s);
}

} // namespace pellox::StoppedTurnReport
