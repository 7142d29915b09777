/*
 * Decides which rows of the transcript are shown, folds them into groups and condenses the end of
 * the transcript into one number. The window is counted in items, before folding, so 40 items may
 * give far fewer groups. The start it yields is meant to be passed on as the first row to group.
 */
#include "AppModel/Transcript/TranscriptGroups.h"

#include "Support/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::TranscriptGroups {

qsizetype windowStart(qsizetype total, bool showAll)
{
    // 100 items start at row 60; with 25 the difference is -15 and is raised to 0.
    return showAll ? 0 : std::max<qsizetype>(0, total - window);
}

qsizetype hiddenCount(qsizetype total, bool showAll)
{
    return windowStart(total, showAll);
}

QString showEarlierText(qsizetype hidden)
{
    return u"Show %1 earlier message%2"_s.arg(hidden).arg(hidden == 1 ? QString() : u"s"_s);
}

QList<TranscriptGroup> transcriptGroups(const QList<TranscriptItem> &items, qsizetype from)
{
    QList<TranscriptGroup> groups;
    // A start outside the list is pulled to its nearest end, so one past the end gives no groups.
    qsizetype i = std::clamp<qsizetype>(from, 0, items.size());
    while (i < items.size()) {
        const TranscriptItem &item = items.at(i);
        TranscriptGroup group{item.id, item.kind, i, 1};
        if (item.kind == TranscriptItem::Kind::meta) {
            // Only meta items extend a group; with kinds user, meta, meta, system the groups have
            // counts 1, 2, 1.
            while (i + group.count < items.size() && items.at(i + group.count).kind == TranscriptItem::Kind::meta)
                ++group.count;
        }
        i += group.count;
        groups.append(group);
    }
    return groups;
}

qint64 scrollKey(const QList<TranscriptItem> &items)
{
    if (items.isEmpty())
        return 0;
    // Wrapping arithmetic: unsigned overflow is defined, signed is not.
    const auto u = [](qsizetype v) { return quint64(v); };
    const TranscriptItem &last = items.constLast();
    // Lengths enter the key, not the text itself. One item with a body of 5 characters and nothing
    // else gives 31 × 1 + 5 = 36, then 1116, then 34596.
    quint64 h = 31 * u(items.size()) + u(Text::graphemeCount(last.body)) + u(last.outputs.size());
    h = 31 * h + u(last.steps.size());
    if (!last.steps.isEmpty()) {
        const ActivityStep &step = last.steps.constLast();
        h = 31 * h + u(Text::graphemeCount(step.detail)) + u(Text::graphemeCount(step.result));
    }
    h = 31 * h + u(last.subagents.size());
    for (const SubagentLane &lane : last.subagents) {
        // The 7 makes a lane's end change the key even when its texts and call count stay the
        // same.
        h = 31 * h + u(Text::graphemeCount(lane.summary)) + u(Text::graphemeCount(lane.lastActivity)) +
            quint64(qint64(lane.toolCalls)) + (lane.phase != SubagentLane::Phase::running ? 7 : 0);
    }
    return qint64(h);
}

bool isFresh(const QList<TranscriptItem> &items)
{
    return std::none_of(items.cbegin(), items.cend(),
                        [](const TranscriptItem &item) { return item.kind == TranscriptItem::Kind::user; });
}

} // namespace pellox::TranscriptGroups
